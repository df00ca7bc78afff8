#include "core/turn.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>

#include "game/frame.hpp"
#include "tests/support/support.hpp"
#include "world/level.hpp"

namespace ferundo {
namespace {

using namespace ferundo::testing;

constexpr int W = SCREEN_WIDTH;
constexpr int H = SCREEN_HEIGHT;

// Every pixel of the world gets its own value, so any misplaced pixel shows.
std::uint32_t mark(int c, int r) { return static_cast<std::uint32_t>(c + r * 1024); }

// The view turn as the rules put it: the whole picture turned, copied back at (0, 0), clipped.
void turnLiterally(Image& screen, int angle) {
    if (angle == 0) return;
    const Image turned = turnedImage(screen, angle);
    screen.draw(turned, {0, 0});
}

TEST(ViewTurn, TheWindowShowsTheWorldPixelOfTheTable) {
    const struct {
        int angle;
        std::function<std::uint32_t(int c, int r)> shows;  // the world pixel shown at window (c, r)
    } cases[] = {
        {0, [](int c, int r) { return mark(c, r); }},
        {180, [](int c, int r) { return mark(W - 1 - c, H - 1 - r); }},
        // The turned picture is 650 wide: to its right the unturned frame stays.
        {90, [](int c, int r) { return c < H ? mark(W - 1 - r, c) : mark(c, r); }},
    };
    for (const auto& t : cases) {
        Image screen(W, H);
        for (int r = 0; r < H; ++r) {
            for (int c = 0; c < W; ++c) screen.row(r)[c] = mark(c, r);
        }
        turnLiterally(screen, t.angle);
        int wrong = 0;
        for (int r = 0; r < H; ++r) {
            for (int c = 0; c < W; ++c) wrong += screen.row(r)[c] != t.shows(c, r);
        }
        EXPECT_EQ(wrong, 0) << "angle " << t.angle;
    }
}

// The game draws each sprite already turned; that must give the very pixels
// of drawing the field and then turning all of it.
TEST(ViewTurn, TheGameDrawsExactlyTheTurnedPicture) {
    const Point places[] = {{50, 600},  {0, 0},     {-15, 300}, {985, 640},   {340, 20},
                            {620, 630}, {999, 649}, {-31, 586}, {100, 10000}, {COORD_LIMIT, -COORD_LIMIT}};
    for (const int level : {1, 2, 3, 4, 5}) {
        for (const int angle : {0, 90, 180}) {
            for (const Point at : places) {
                Game game(caption(), level);
                game.stage = Stage::game;
                game.world.angle = angle;
                game.world.player->rect.x = at.x;
                game.world.player->rect.y = at.y;
                Screen screen;
                drawFrame(game, {}, screen);

                Image expected(W, H);
                expected.fill(WHITE);
                game.world.platforms.drawAll(expected);
                game.world.portals.drawAll(expected);
                game.world.other_sprites.drawAll(expected);
                turnLiterally(expected, angle);

                int wrong = 0;
                for (int r = 0; r < H; ++r) {
                    for (int c = 0; c < W; ++c) wrong += screen.image.row(r)[c] != expected.row(r)[c];
                }
                EXPECT_EQ(wrong, 0) << "level " << level << ", angle " << angle << ", player at " << at.x << ","
                                    << at.y;
            }
        }
    }
}

// A play frame repaints only where the player was and is; the picture must
// stay that of a frame drawn afresh, through walks, jumps, falls and exits.
TEST(ViewTurn, RepaintingWhereThePlayerMovedKeepsTheWholePicture) {
    const struct {
        int level;
        int angle;
    } cases[] = {{1, 0}, {2, 180}, {3, 90}, {4, 90}, {5, 0}, {5, 90}, {5, 180}};
    std::uint32_t seed = 12345;
    const auto random = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 16; };
    for (const auto& c : cases) {
        Game game(caption(), c.level);
        game.world.angle = c.angle;
        Screen incremental, fresh;
        FrameInput input = pressAt(600, 400);
        int differing = 0;
        for (int frame = 0; frame < 1500; ++frame) {
            if (frame % 40 == 1) input = held(Keys{random() % 3 == 0, random() % 2 == 0, random() % 4 == 0});
            runFrame(game, input, incremental);
            fresh.field.reset();  // as a new screen: everything is drawn
            drawFrame(game, input, fresh);
            for (int r = 0; r < H; ++r) {
                differing += std::memcmp(incremental.image.row(r), fresh.image.row(r), W * 4) != 0;
            }
        }
        EXPECT_EQ(differing, 0) << "level " << c.level << ", angle " << c.angle;
    }
}

TEST(ViewTurn, ASpriteAtTheWorldsTopLeftCorner) {
    const struct {
        int angle;
        int c, r;  // where it shows, or -1: not shown, since world columns 0 to 349 are not
    } cases[] = {{0, 0, 0}, {180, W - 1, H - 1}, {90, -1, -1}};
    for (const auto& t : cases) {
        Game game(caption(), 6);
        game.stage = Stage::game;
        game.world.angle = t.angle;
        game.world.player->rect.y = 100000;  // out of the way
        auto corner = std::make_shared<Platform>(Rect{0, 0, 1, 1});
        corner->image.fill(Color{0, 0, 255});
        game.world.platforms.add(corner);
        Screen screen;
        drawFrame(game, {}, screen);
        int shown = 0;
        for (int r = 0; r < H; ++r) {
            for (int c = 0; c < W; ++c) {
                if (screen.image.pixel(c, r) == Color{0, 0, 255}) {
                    ++shown;
                    EXPECT_EQ(c, t.c) << "angle " << t.angle;
                    EXPECT_EQ(r, t.r) << "angle " << t.angle;
                }
            }
        }
        EXPECT_EQ(shown, t.c < 0 ? 0 : 1) << "angle " << t.angle;
    }
}

}  // namespace
}  // namespace ferundo
