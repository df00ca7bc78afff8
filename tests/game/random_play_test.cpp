// Long seeded random play through the game's own frame code, checking after
// every frame what must always hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "tests/support/support.hpp"
#include "world/level.hpp"

namespace ferundo {
namespace {

using namespace ferundo::testing;

// Rectangles come out in the group's own iteration order, so comparing two results with == checks
// the order of the sprites as well as their places.
std::vector<Rect> rectsOf(const SpriteGroup& group) {
    std::vector<Rect> rects;
    for (const auto& sprite : group) rects.push_back(sprite->rect);
    return rects;
}

// The sprites each level must hold, from levels built on their own.
struct LevelSprites {
    std::vector<Rect> platforms, portals;
};
// Built on the first call and then shared by every frame of every game. The index is the level
// number, 0 to 6. Each World dies at the end of its loop pass, which is fine because the entry
// holds copies of the rectangles.
const std::array<LevelSprites, 7>& levelSprites() {
    static const auto all = [] {
        std::array<LevelSprites, 7> levels;
        for (int level = 0; level <= 6; ++level) {
            const World world(level);
            levels[static_cast<std::size_t>(level)] = {rectsOf(world.platforms), rectsOf(world.portals)};
        }
        return levels;
    }();
    return all;
}

// Raw engine output only: the standard distributions differ between libraries.
class Dice {
public:
    explicit Dice(std::uint64_t seed) : engine_(seed) {}
    // Both ends are included: between(1, 5) takes the engine's output modulo 5, giving 0 to 4, and
    // adds 1. `high` must not be below `low`, since high == low - 1 would divide by zero.
    Coord between(Coord low, Coord high) {
        return low + static_cast<Coord>(engine_() % static_cast<std::uint64_t>(high - low + 1));
    }
    bool chance(int one_in) { return engine_() % static_cast<std::uint64_t>(one_in) == 0; }

private:
    std::mt19937_64 engine_;
};

// `pointer` and `keys` belong to the caller and carry over from frame to frame, so a key choice is
// held for about 30 frames on average. The draws inside braces run left to right, which keeps the
// sequence for a seed the same on every compiler. Adding or moving a draw changes all play after
// it.
FrameInput randomInput(Dice& dice, Point& pointer, Keys& keys, bool last) {
    FrameInput input;
    if (dice.chance(30)) keys = {dice.chance(2), dice.chance(2), dice.chance(3)};
    input.keys = keys;
    if (dice.chance(20)) pointer = {dice.between(-200, 1200), dice.between(-200, 850)};
    if (dice.chance(200)) {  // anywhere, often outside the button
        const Point at{dice.between(-50, 1050), dice.between(-50, 700)};
        input.events.push_back({Event::Kind::press, at, static_cast<int>(dice.between(1, 5))});
    }
    if (dice.chance(2000)) {  // inside the button, to start play somewhere along the way
        input.events.push_back({Event::Kind::press, {dice.between(500, 699), dice.between(325, 524)}, 1});
    }
    if (dice.chance(300)) input.events.push_back({Event::Kind::wheel, pointer});
    if (last) input.events.push_back({Event::Kind::quit});
    input.mouse_pos = pointer;
    return input;
}

// The way over the cup, from the start of play on level 5: random keys alone
// almost never find an exit.
Keys cupRoute(int play_frame) {
    // The press is frame 1 and the opening hop has settled by 113. D on frames 114 to 264 is 151
    // steps of 3 pixels, from x 50 to 503, over the cup. Space is held for ten frames because a
    // resting player is on the ground only once in ten: on_ground shows after frame 273, and the
    // jump comes on 274, the last Space frame.
    if (play_frame <= 113) return NONE;
    if (play_frame <= 264) return D;
    if (play_frame <= 274) return SPACE;
    return NONE;
}

TEST(RandomPlay, WhatAlwaysHolds) {
    constexpr int GAMES_PER_SEED = 50;
    constexpr int FRAMES_PER_GAME = 5'000;  // 4 seeds: 1,000,000 frames
    for (const std::uint64_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        // One Dice serves all 50 games of a seed, so a failing game can be repeated only by
        // playing the games before it too.
        Dice dice(seed);
        int exits = 0;
        for (int run = 0; run < GAMES_PER_SEED; ++run) {
            const bool guided = dice.chance(3);
            Game game(caption(), guided ? 5 : static_cast<int>(dice.between(0, 6)));
            Screen screen;
            Point pointer{0, 0};
            Keys keys;
            int play_frames = 0;
            for (int frame = 1; frame <= FRAMES_PER_GAME; ++frame) {
                const Stage stage_before = game.stage;
                const int lvl_before = game.world.lvl;
                const std::uint64_t builds_before = game.world.level_builds;
                FrameInput input = randomInput(dice, pointer, keys, frame == FRAMES_PER_GAME);
                if (guided && play_frames < 450) {
                    // The press on frame 20 starts play within that same frame, so its keys must
                    // already be the route's although the stage still reads menu. `play_frames`
                    // counts finished frames, hence the + 1. Only `input.keys` is replaced; the
                    // random clicks and wheel steps stay in.
                    if (game.stage == Stage::game || frame == 20) input.keys = cupRoute(play_frames + 1);
                    if (frame == 20) input.events.push_back({Event::Kind::press, {600, 400}, 1});
                }
                runFrame(game, input, screen);
                // Counted after the frame has run, so the frame that leaves the menu counts as
                // play frame 1.
                play_frames += game.stage == Stage::game;

                const World& world = game.world;
                // Exits are told by the build counter and not by `lvl`, so the check on `lvl`
                // below is independent: a build must raise the level by exactly one, and no build
                // must leave it alone.
                const bool exited = world.level_builds != builds_before;
                exits += exited;
                // The stage may change only out of the menu; once in play, a game never goes back.
                ASSERT_TRUE(game.stage == stage_before || stage_before == Stage::menu) << "frame " << frame;
                ASSERT_EQ(world.lvl, lvl_before + (exited ? 1 : 0)) << "frame " << frame;
                ASSERT_LE(world.level_builds, builds_before + 1) << "frame " << frame;
                ASSERT_TRUE(world.angle == 0 || world.angle == 90 || world.angle == 180) << "frame " << frame;
                // The clamp keeps the index inside the table whatever `lvl` holds.
                const auto& expected = levelSprites()[static_cast<std::size_t>(std::clamp(world.lvl, 0, 6))];
                ASSERT_EQ(rectsOf(world.platforms), expected.platforms) << "frame " << frame;
                ASSERT_EQ(rectsOf(world.portals), expected.portals) << "frame " << frame;
                ASSERT_EQ(world.other_sprites.size(), 1u);
                ASSERT_TRUE(world.other_sprites.contains(*world.player));
                ASSERT_EQ(game.buttons.size(), 1u);
                ASSERT_TRUE(game.buttons.contains(*game.button));
                ASSERT_EQ(game.running, frame != FRAMES_PER_GAME);
            }
        }
        // Without an exit the checks on level changes would have passed without being put to use,
        // so each seed must produce at least one.
        EXPECT_GT(exits, 0);
        RecordProperty("exits_seed_" + std::to_string(seed), exits);
    }
}

}  // namespace
}  // namespace ferundo
