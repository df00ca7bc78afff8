// Practice: slow motion, pause, states kept and gone back to, each level's practice best.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/frame.hpp"
#include "race/practice.hpp"
#include "script/script.hpp"
#include "script/script_frames.hpp"
#include "tests/support/game_state.hpp"
#include "tests/support/race_support.hpp"
#include "tests/support/support.hpp"

namespace ferundo {
namespace {

// Which of eight frames step, "x" for a step.
std::string pattern(Practice& practice, const std::vector<bool>& advance = std::vector<bool>(8, false)) {
    std::string steps;
    for (const bool a : advance) steps += practice.steps(a) ? 'x' : '.';
    return steps;
}

TEST(Practice, SlowMotionPauseAndOneFrameOn) {
    Practice practice(5, {});
    EXPECT_EQ(pattern(practice), "xxxxxxxx");
    practice.slower();
    EXPECT_EQ(practice.speedPercent(), 50);
    EXPECT_EQ(pattern(practice), ".x.x.x.x");
    practice.slower();
    EXPECT_EQ(practice.speedPercent(), 25);
    EXPECT_EQ(pattern(practice), "...x...x");
    practice.pause();
    EXPECT_EQ(pattern(practice, {false, true, false, false, true, true, false, false}), ".x..xx..");
    practice.pause();
    practice.slower();
    EXPECT_EQ(practice.speedPercent(), 100);
    EXPECT_EQ(pattern(practice), "xxxxxxxx");
}

std::vector<FrameInput> inputsOf(const std::string& script_text) {
    const Script script = parseScript(script_text);
    std::vector<FrameInput> inputs;
    ScriptFrames frames(script);
    for (const FrameInput* input = frames.next(); input != nullptr; input = frames.next()) inputs.push_back(*input);
    return inputs;
}

// The game's state and the run's time with it.
struct State {
    testing::GameState game;
    std::uint64_t clock;
    bool operator==(const State&) const = default;
};

State stateOf(const Game& game, const RunClock& clock) { return {testing::stateOf(game), clock.frames()}; }

// The run through every level, from level 1: at frames on each level (level
// 4 quarter turned, kept from level 3, returned to from the upright empty
// level) a state is kept in a slot, 500 frames later gone back to, and the
// game and its clock play on as the straight replay did from that frame;
// another slot keeps its own, and an empty one changes nothing.
TEST(Practice, AStateKeptAndGoneBackToPlaysOnAsTheReplayDid) {
    const std::vector<FrameInput> inputs = inputsOf(testing::scriptFile("all-levels.txt"));
    std::vector<State> replay;  // after each frame
    {
        Game game(testing::caption(), 1);
        RunClock clock(game);
        for (const FrameInput& input : inputs) {
            stepFrame(game, input);
            clock.stepped(game);
            replay.push_back(stateOf(game, clock));
        }
    }
    ASSERT_GT(inputs.size(), 1400u);
    constexpr std::size_t other_at = 400;
    for (const std::size_t kept_at : {10u, 300u, 700u, 1000u, 1100u}) {
        Practice practice(1, {});
        Game game(testing::caption(), 1);
        RunClock clock(game);
        std::size_t frame = 0;
        for (; frame <= kept_at + 500 && frame < inputs.size(); ++frame) {
            stepFrame(game, inputs[frame]);
            clock.stepped(game);
            if (frame == other_at) {
                practice.nextSlot();
                practice.keep(game, clock);
                for (int i = 1; i < Practice::SLOTS; ++i) practice.nextSlot();  // round to the first
            }
            if (frame == kept_at) practice.keep(game, clock);
        }
        ASSERT_TRUE(practice.back(game, clock));
        EXPECT_EQ(stateOf(game, clock), replay[kept_at]) << "kept at " << kept_at;
        for (std::size_t next = kept_at + 1; next < std::min(inputs.size(), kept_at + 500); ++next) {
            stepFrame(game, inputs[next]);
            clock.stepped(game);
            ASSERT_EQ(stateOf(game, clock), replay[next]) << "kept at " << kept_at << ", frame " << next;
        }
        practice.nextSlot();
        ASSERT_TRUE(practice.back(game, clock));
        EXPECT_EQ(stateOf(game, clock), replay[other_at]);
        practice.nextSlot();
        EXPECT_FALSE(practice.back(game, clock)) << "an empty slot";
        EXPECT_EQ(stateOf(game, clock), replay[other_at]);
    }
    // The states kept lie on every level and turn.
    EXPECT_EQ(replay[300].game.lvl, 1);
    EXPECT_EQ(replay[700].game.angle, 180);
    EXPECT_EQ(replay[1000].game.angle, 90);
    EXPECT_EQ(replay[1100].game.lvl, 4);
    EXPECT_EQ(replay[1100].game.angle, 90);
    EXPECT_EQ(replay.back().game.lvl, 6);
}

// Each level's own time, from entering it to leaving it, against its practice best.
TEST(Practice, EachLevelHasAPracticeBestOfItsOwn) {
    const std::vector<FrameInput> inputs = inputsOf(testing::scriptFile("all-levels.txt"));
    Practice practice(1, {{2, 350}});
    Game game(testing::caption(), 1);
    RunClock clock(game);
    std::vector<int> new_bests;
    std::vector<RaceLine> on_level_two;
    for (const FrameInput& input : inputs) {
        stepFrame(game, input);
        const auto split = clock.stepped(game);
        if (practice.stepped(clock, split)) new_bests.push_back(split->level);
        if (clock.frames() == 710 - 1) on_level_two = practice.lines(clock, game.world.lvl, {true, false, true});
    }
    // Split at 310, 710, 984, 1254 and 1378: level 2 took 400, slower than its best of 350.
    EXPECT_EQ(practice.bests(), (BestSegments{{1, 310}, {2, 350}, {3, 274}, {4, 270}, {5, 124}}));
    EXPECT_EQ(new_bests, (std::vector<int>{1, 3, 4, 5}));
    ASSERT_EQ(on_level_two.size(), 3u);
    EXPECT_EQ(on_level_two[0], (RaceLine{"L2 0:03.99", Standing::behind}));
    EXPECT_EQ(on_level_two[1].text, "practice 100% 1");
    EXPECT_EQ(on_level_two[2].text, "A - SPACE");
    practice.pause();
    practice.nextSlot();
    EXPECT_EQ(practice.lines(clock, game.world.lvl, {})[1].text, "practice paused 2");
    EXPECT_EQ(practice.lines(clock, game.world.lvl, {})[2].text, "- - -----");
}

}  // namespace
}  // namespace ferundo
