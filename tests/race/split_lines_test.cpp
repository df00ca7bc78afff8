// What the split feed tells a split timer over a whole run.
#include <gtest/gtest.h>

#include <string>

#include "game/game.hpp"
#include "race/run_times.hpp"
#include "race/split_lines.hpp"
#include "script/script.hpp"
#include "script/script_frames.hpp"
#include "tests/support/race_support.hpp"
#include "tests/support/support.hpp"

namespace ferundo {
namespace {

using testing::scriptFile;

// Gathers everything sent, from the greeting to the closing reset, into one string, so the order
// of the commands is checked along with their text.
TEST(SplitLines, TheCupRunTellsTheTimerItsStartSecondsAndFinishInGameTime) {
    const std::string cup = scriptFile("cup.txt");
    const Script script = parseScript(cup);
    Game game(testing::caption());
    RunClock clock(game);
    SplitLines lines;
    std::string heard = SplitLines::greeting(clock);
    ScriptFrames frames(script);
    for (const FrameInput* input = frames.next(); input != nullptr; input = frames.next()) {
        stepFrame(game, *input);
        // The clock steps first, since the lines are made from its new time and from the split it
        // has just returned.
        const auto split = clock.stepped(game);
        heard += lines.stepped(clock, split);
    }
    heard += lines.reset();
    // A frame is a hundredth of a second: frame 1 reads 0.01, then each whole second is told, and
    // the finish at frame 393 reads 3.93, sent ahead of the split.
    EXPECT_EQ(heard,
              "reset\r\nsetsplitname 0 Level 5\r\nstarttimer\r\nalwayspausegametime\r\nsetgametime 0.01\r\n"
              "setgametime 1.00\r\nsetgametime 2.00\r\n"
              "setgametime 3.00\r\nsetgametime 3.93\r\nsplit\r\nreset\r\n");
}

}  // namespace
}  // namespace ferundo
