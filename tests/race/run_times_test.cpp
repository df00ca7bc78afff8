// A run's time, splits and ghost, against what the rows of its replay show.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "race/run_times.hpp"
#include "tests/support/race_support.hpp"
#include "tests/support/replay_support.hpp"

namespace ferundo {
namespace {

using namespace ferundo::testing;

// Splits as the CSV shows them: the rows where lvl changes, counted from
// the first play row as frame 1.
std::vector<Split> splitsFromRows(const std::string& script, int level) {
    replay::Options options;
    options.level = level;
    const auto rows = replayRows(script, options);
    std::vector<Split> splits;
    std::uint64_t start = 0;
    int lvl = level;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const auto f = fields(rows[i]);
        const auto frame = std::stoull(f[0]);
        if (start == 0 && f[1] == "game") start = frame;
        if (const int now = std::stoi(f[2]); now != lvl) {
            splits.push_back({lvl, frame - start + 1});
            lvl = now;
        }
    }
    return splits;
}

TEST(RunTimes, TheCupRunFinishesOnTheFrameItsRowsFirstShowLevelSix) {
    const std::string cup = scriptFile("cup.txt");
    const RunTimes times = timeRun(cup, 5);
    ASSERT_EQ(times.splits, splitsFromRows(cup, 5));
    ASSERT_EQ(times.splits.size(), 1u);
    EXPECT_EQ(times.splits[0].level, 5);
    ASSERT_TRUE(times.finish);
    EXPECT_EQ(*times.finish, times.splits[0].frames);
    // The start frame is the script's 22nd: 21 menu frames come before it.
    EXPECT_EQ(times.frames, 21 + 113 + 151 + 10 + 170);
}

TEST(RunTimes, MenuFramesAndRunsThatNeverStartOrFinishCountNoTime) {
    struct Case {
        const char* script;
        std::uint64_t frames;  // the run's time at its last frame
        bool finishes;
    } const cases[] = {
        {"50*\n", 0, false},                      // never leaves the menu
        {"click 700 524\n10*\n", 0, false},       // just outside the button
        {"9*\nclick 699 524\n9*\n", 10, false},   // the start frame is frame 1
        {"click 600 400\nquit\n5*\n", 2, false},  // a quit ends the run after its frame
    };
    for (const Case& c : cases) {
        const Script script = parseScript(c.script);
        Game game(caption(), 5);
        RunClock clock(game);
        ScriptFrames frames(script);
        for (const FrameInput* input = frames.next(); input && game.running; input = frames.next()) {
            stepFrame(game, *input);
            clock.stepped(game);
        }
        EXPECT_EQ(clock.frames(), c.frames) << c.script;
        EXPECT_EQ(clock.finish().has_value(), c.finishes) << c.script;
    }
}

TEST(RunTimes, TheFirstCommentNamesTheStartLevel) {
    struct Case {
        const char* script;
        std::optional<int> level;
    } const cases[] = {
        {"# recorded by ferundo-replay --record, start level 1: replay with ferundo-replay --level 1\nidle\n", 1},
        {"\xEF\xBB\xBF# start level 5\r\nidle\r\n", 5},
        {"\n  # start level 3\n", 3},
        {"# start level 6\n", std::nullopt},  // the empty level is no category
        {"# start level 0\n", std::nullopt},
        {"# start level x\n", std::nullopt},
        {"idle\n# start level 2\n", std::nullopt},     // not before the first frame
        {"# a run\n# start level 2\n", std::nullopt},  // only the first comment counts
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(startLevelOf(c.script), c.level) << c.script;
    EXPECT_EQ(startLevelOf("# " + recordingComment("a tool", 4) + "\n"), 4);
}

}  // namespace
}  // namespace ferundo
