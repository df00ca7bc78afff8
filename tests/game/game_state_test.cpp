// Savestates: a state kept, frames later returned to, plays on as it did.
#include <gtest/gtest.h>

#include <vector>

#include "game/frame.hpp"
#include "game/game_state.hpp"
#include "script/script.hpp"
#include "script/script_frames.hpp"
#include "tests/support/race_support.hpp"
#include "tests/support/support.hpp"

namespace ferundo {
namespace {

// The run through every level, from level 1: at frames on each level (level 4
// quarter turned, kept from level 3, returned to from the upright empty level)
// a state is kept, 500 frames later returned to, and the frames after it are
// those of the straight replay, frame for frame.
TEST(GameState, AStateReturnedToPlaysOnAsTheRunDid) {
    const Script script = parseScript(testing::scriptFile("all-levels.txt"));
    std::vector<FrameInput> inputs;
    ScriptFrames frames(script);
    for (const FrameInput* input = frames.next(); input != nullptr; input = frames.next()) inputs.push_back(*input);
    std::vector<GameState> replay;  // after each frame
    {
        Game game(testing::caption(), 1);
        for (const FrameInput& input : inputs) {
            stepFrame(game, input);
            replay.push_back(stateOf(game));
        }
    }
    ASSERT_GT(inputs.size(), 1400u);
    for (const std::size_t kept_at : {10u, 300u, 700u, 1000u, 1100u}) {
        Game game(testing::caption(), 1);
        std::size_t frame = 0;
        for (; frame <= kept_at; ++frame) stepFrame(game, inputs[frame]);
        const GameState kept = stateOf(game);
        ASSERT_EQ(kept, replay[kept_at]);
        for (; frame <= kept_at + 500 && frame < inputs.size(); ++frame) stepFrame(game, inputs[frame]);
        restore(game, kept);
        EXPECT_EQ(stateOf(game), kept) << "kept at " << kept_at;
        for (std::size_t next = kept_at + 1; next < std::min(inputs.size(), kept_at + 400); ++next) {
            stepFrame(game, inputs[next]);
            ASSERT_EQ(stateOf(game), replay[next]) << "kept at " << kept_at << ", frame " << next;
        }
    }
    // The states kept lie on every level and turn.
    EXPECT_EQ(replay[300].lvl, 1);
    EXPECT_EQ(replay[700].angle, 180);
    EXPECT_EQ(replay[1000].angle, 90);
    EXPECT_EQ(replay[1100].lvl, 4);
    EXPECT_EQ(replay[1100].angle, 90);
    EXPECT_EQ(replay.back().lvl, 6);
}

}  // namespace
}  // namespace ferundo
