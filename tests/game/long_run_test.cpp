// Runs far longer than any player plays: positions grow without bound and
// nothing may overflow or change besides them.
#include <gtest/gtest.h>

#include "tests/support/support.hpp"

namespace ferundo {
namespace {

using namespace ferundo::testing;

constexpr int FRAMES = 10'000'000;

TEST(LongRun, TheEmptyLevelFallsForTenMillionFrames) {
    Game game(caption(), 6);
    stepFrame(game, pressAt(600, 400));
    const FrameInput nothing;
    Coord last = game.world.player->rect.y;
    bool falling = false;
    for (int frame = 2; frame <= FRAMES; ++frame) {
        stepFrame(game, nothing);
        const Coord y = game.world.player->rect.y;
        falling = falling || y > last;
        if (falling) {
            ASSERT_GE(y, last) << "frame " << frame;
        }
        last = y;
    }
    const Player& player = *game.world.player;
    // 0.1 a frame for ten million frames: about 5 * 10^12 pixels down, far
    // past 32 bits and far short of the limit.
    EXPECT_GT(player.rect.y, Coord{4'900'000'000'000});
    EXPECT_LT(player.rect.y, Coord{5'100'000'000'000});
    EXPECT_NEAR(player.speed, 0.1 * FRAMES - 5, 1.0);
    EXPECT_EQ(player.rect.x, 50);
    EXPECT_FALSE(player.onGround);
    EXPECT_EQ(game.world.lvl, 6);
    EXPECT_EQ(game.world.angle, 0);
    EXPECT_EQ(game.world.platforms.size() + game.world.portals.size(), 0u);
}

TEST(LongRun, WalkingOutsideTheWallsForTenMillionFrames) {
    // With A held from the start, the player slips out past the left wall at
    // x -31 on frame 128 and walks on, 3 pixels a frame, falling all the while.
    Game game(caption());
    stepFrame(game, [] {
        FrameInput start = pressAt(600, 400);
        start.keys = A;
        return start;
    }());
    const FrameInput left = held(A);
    for (int frame = 2; frame <= FRAMES; ++frame) {
        stepFrame(game, left);
        if (frame == 128) {
            ASSERT_EQ(game.world.player->rect.x, -31);
        }
    }
    const Player& player = *game.world.player;
    EXPECT_EQ(player.rect.x, -31 - Coord{3} * (FRAMES - 128));
    EXPECT_GT(player.rect.y, Coord{4'900'000'000'000});
    EXPECT_EQ(game.world.lvl, 5);
    EXPECT_EQ(game.world.platforms.size(), 4u);
    EXPECT_EQ(game.world.portals.size(), 1u);
}

}  // namespace
}  // namespace ferundo
