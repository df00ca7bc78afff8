#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/frame.hpp"
#include "script/script.hpp"
#include "script/script_frames.hpp"
#include "tests/support/game_state.hpp"
#include "tests/support/support.hpp"

namespace ferundo {
namespace {

using namespace ferundo::testing;

// Every level from 1 to the cup and into the empty level: level builds
// come between the copies.
std::vector<FrameInput> allLevels() {
    std::ifstream in(FERUNDO_TESTS_DIR "/scripts/all-levels.txt");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Script script = parseScript(text);
    std::vector<FrameInput> frames;
    ScriptFrames reader(script);
    for (const FrameInput* input = reader.next(); input != nullptr; input = reader.next()) frames.push_back(*input);
    return frames;
}

// A copy is a savestate: it goes on exactly as the game it was taken from,
// through level builds, and stepping either leaves the other as it was.
TEST(GameCopy, GoesOnAsTheOriginalAndApart) {
    constexpr std::size_t EVERY = 37;
    const std::vector<FrameInput> frames = allLevels();
    Game game(caption(), 1);
    std::vector<std::pair<std::size_t, Game>> copies;  // by the frames stepped before
    std::vector<GameState> states;                     // states[i]: after frame i + 1
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (i % EVERY == 0) copies.emplace_back(i, game);
        stepFrame(game, frames[i]);
        states.push_back(stateOf(game));
    }
    EXPECT_GT(game.world.level_builds, 1u) << "the run passes an exit";
    for (auto& [taken, copy] : copies) {
        EXPECT_NE(copy.world.player.get(), game.world.player.get());
        EXPECT_TRUE(copy.world.other_sprites.contains(*copy.world.player));
        EXPECT_FALSE(copy.world.other_sprites.contains(*game.world.player));
        for (std::size_t i = taken; i < frames.size(); ++i) {
            stepFrame(copy, frames[i]);
            ASSERT_EQ(stateOf(copy), states[i]) << "copy after " << taken << " frames, frame " << i + 1;
        }
    }
    EXPECT_EQ(stateOf(game), states.back()) << "the copies' frames moved the original";
}

}  // namespace
}  // namespace ferundo
