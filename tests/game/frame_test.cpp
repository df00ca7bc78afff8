#include "game/frame.hpp"

#include <gtest/gtest.h>

#include "tests/support/support.hpp"
#include "world/level.hpp"

namespace ferundo {
namespace {

using namespace ferundo::testing;

struct Play {
    Game game{caption()};
    Screen screen;

    void frame(const FrameInput& input) { runFrame(game, input, screen); }
    void frames(int n, const FrameInput& input) {
        for (int i = 0; i < n; ++i) frame(input);
    }
    Color at(int x, int y) const { return screen.image.pixel(x, y); }
};

FrameInput wheelAt(Coord x, Coord y) {
    FrameInput input;
    input.events.push_back({Event::Kind::wheel, {x, y}});
    input.mouse_pos = {x, y};
    return input;
}

TEST(Frame, ClickTest) {
    const struct {
        const char* what;
        FrameInput input;
        Stage stage;
    } cases[] = {
        {"press at the top-left pixel", pressAt(500, 325), Stage::game},
        {"press at the bottom-right pixel", pressAt(699, 524), Stage::game},
        {"press right of the button", pressAt(700, 524), Stage::menu},
        {"press below the button", pressAt(699, 525), Stage::menu},
        {"right button", pressAt(600, 400, 3), Stage::game},
        {"middle button", pressAt(600, 400, 2), Stage::game},
        {"wheel step over the button", wheelAt(600, 400), Stage::game},
        {"wheel step beside it", wheelAt(450, 400), Stage::menu},
        {"pointer over it, no press",
         [] {
             FrameInput in;
             in.mouse_pos = {600, 400};
             return in;
         }(),
         Stage::menu},
    };
    for (const auto& c : cases) {
        Play play;
        play.frame(c.input);
        EXPECT_EQ(play.game.stage, c.stage) << c.what;
    }
}

TEST(Frame, TheStartFrameIsAPlayFrame) {
    Play play;
    play.frame(pressAt(600, 400));
    EXPECT_EQ(play.game.world.player->rect.y, 595);  // the opening hop's first step ran
    // The field was drawn and the button was not.
    EXPECT_EQ(play.at(300, 300), WHITE);
    EXPECT_EQ(play.at(10, 300), BLACK);
    EXPECT_EQ(play.at(650, 500), WHITE);
    EXPECT_EQ(play.at(60, 605), PLAYER_GREEN);
    EXPECT_EQ(play.at(520, 632), CUP_YELLOW);
}

TEST(Frame, APressInPlayChangesNothing) {
    Play pressed, left_alone;
    pressed.frame(pressAt(600, 400));
    left_alone.frame(pressAt(600, 400));
    for (int i = 0; i < 30; ++i) {
        pressed.frame(pressAt(600, 400));
        left_alone.frame(idle());
    }
    EXPECT_EQ(pressed.game.stage, Stage::game);
    EXPECT_EQ(pressed.game.world.player->rect, left_alone.game.world.player->rect);
    EXPECT_EQ(pressed.game.world.player->speed, left_alone.game.world.player->speed);
}

TEST(Frame, TheMenuDrawsOnlyTheButton) {
    Play play;
    FrameInput over;
    over.mouse_pos = {699, 524};
    play.frame(over);
    EXPECT_EQ(play.at(505, 330), GREEN);
    EXPECT_EQ(play.at(499, 330), BLACK);  // the window's first content, never cleared
    EXPECT_EQ(play.at(100, 100), BLACK);
    over.mouse_pos = {700, 524};
    play.frame(over);
    EXPECT_EQ(play.at(505, 330), LIGHTGREEN);
    EXPECT_EQ(play.game.world.player->rect.y, 600);  // no play step in the menu
    // A frame whose button looks as before changes nothing, but a new screen gets it all.
    play.frame(over);
    EXPECT_TRUE(play.screen.changed.empty());
    Screen fresh;
    runFrame(play.game, over, fresh);
    EXPECT_EQ(fresh.image.pixel(505, 330), LIGHTGREEN);
    EXPECT_EQ(fresh.changed, std::vector<Rect>{BUTTON_RECT});
}

TEST(Frame, AQuitRequestEndsTheRunAfterTheFrame) {
    Play play;
    play.frame(pressAt(600, 400));
    FrameInput quit;
    quit.events.push_back({Event::Kind::quit});
    quit.keys = D;
    play.frame(quit);
    EXPECT_FALSE(play.game.running);
    EXPECT_EQ(play.game.world.player->rect.x, 53);  // the frame still ran
}

TEST(Frame, TurnedLevelsShowTurned) {
    Game game(caption(), 2);
    Screen screen;
    runFrame(game, pressAt(600, 400), screen);
    EXPECT_EQ(game.world.angle, 180);
    // Half a turn: the floor's rows show along the top, the player near the top right.
    EXPECT_EQ(screen.image.pixel(500, 5), BLACK);
    EXPECT_EQ(screen.image.pixel(500, 30), WHITE);
    EXPECT_EQ(screen.image.pixel(999 - 60, 649 - 600), PLAYER_GREEN);

    Game quarter(caption(), 3);
    runFrame(quarter, pressAt(600, 400), screen);
    EXPECT_EQ(quarter.world.angle, 90);
    // The floor (world rows 630..649) runs down the right side of the turned square, columns 630..649.
    EXPECT_EQ(screen.image.pixel(640, 300), BLACK);
    EXPECT_EQ(screen.image.pixel(620, 300), WHITE);
    // Right of the square the unturned frame stays: world column 830's platform, rows 480..649.
    EXPECT_EQ(screen.image.pixel(832, 600), BLACK);
    EXPECT_EQ(screen.image.pixel(832, 400), WHITE);
}

TEST(Frame, FromTheMenuToTheEmptyLevel) {
    Play play;
    play.frames(10, idle());
    play.frame(pressAt(520, 340));
    play.frames(112, idle());      // the opening hop lands
    play.frames(151, held(D));     // walk until over the cup
    play.frames(10, held(SPACE));  // jump from rest
    play.frames(170, idle());      // land deep in the floor, find the cup, fall
    const World& world = play.game.world;
    EXPECT_EQ(world.lvl, 6);
    EXPECT_TRUE(world.platforms.size() == 0 && world.portals.size() == 0);
    EXPECT_EQ(world.angle, 0);
    EXPECT_EQ(world.player->rect.x, 100);
    EXPECT_GT(world.player->rect.y, 650);  // falling out of view
    EXPECT_EQ(play.at(500, 640), WHITE);   // no floor, no cup
}

TEST(Frame, TheEmptyLevelFallsPastWhereIntWouldOverflow) {
    Game game(caption(), 6);
    stepFrame(game, pressAt(600, 400));
    for (int i = 0; i < 60; ++i) stepFrame(game, idle());  // past the opening hop's peak
    Coord last = game.world.player->rect.y;
    for (int i = 0; i < 210'000; ++i) {
        stepFrame(game, held(i % 2 ? A : D));
        ASSERT_GE(game.world.player->rect.y, last);
        last = game.world.player->rect.y;
    }
    EXPECT_GT(last, Coord{INT32_MAX});
    EXPECT_EQ(game.world.player->rect.x, 50);  // A and D took turns
    EXPECT_EQ(game.world.lvl, 6);

    // At the limit the fall stops rather than overflowing; nothing else changes.
    game.world.player->rect.y = COORD_LIMIT - 5;
    stepFrame(game, idle());
    stepFrame(game, held(A));
    EXPECT_EQ(game.world.player->rect.y, COORD_LIMIT);
    EXPECT_EQ(game.world.player->rect.x, 47);
}

}  // namespace
}  // namespace ferundo
