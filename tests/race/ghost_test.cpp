// The ghost: a second game stepped by a recorded script, in lock step with the
// live run from its start frame.
#include <gtest/gtest.h>

#include "race/ghost.hpp"
#include "race/run_times.hpp"
#include "tests/support/race_support.hpp"
#include "tests/support/replay_support.hpp"

namespace ferundo {
namespace {

using namespace ferundo::testing;

TEST(Ghost, RacesInLockStepFromTheLiveRunsStartFrame) {
    const std::string cup = scriptFile("cup.txt");
    Ghost ghost(cup, 5);
    // The live run starts later than the ghost's did: the ghost waits for it.
    const Script live = parseScript("40*\n" + cup);
    Game game(caption(), 5);
    ScriptFrames frames(live);
    int compared = 0;
    for (const FrameInput* input = frames.next(); input && game.running; input = frames.next()) {
        stepFrame(game, *input);
        if (game.stage != Stage::game) continue;
        ghost.step();
        EXPECT_EQ(ghost.player(), game.world.player->rect);
        EXPECT_EQ(ghost.level(), game.world.lvl);
        ++compared;
    }
    EXPECT_GT(compared, 400);
    // Past its last frame it stays where it was.
    EXPECT_FALSE(ghost.ended());
    const Rect last = ghost.player();
    ghost.step();
    EXPECT_TRUE(ghost.ended());
    EXPECT_EQ(ghost.player(), last);
}

TEST(Ghost, AScriptThatNeverStartsHasEndedAndABadOneThrows) {
    EXPECT_TRUE(Ghost("20*\n", 5).ended());
    EXPECT_THROW(Ghost("click 1\n", 5), ScriptError);
}

}  // namespace
}  // namespace ferundo
