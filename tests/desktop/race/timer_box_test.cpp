// The on-screen timer over the window's picture.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/turn.hpp"
#include "desktop/race/live_play.hpp"
#include "desktop/race/timer_box.hpp"
#include "race/personal_best.hpp"
#include "script/script_frames.hpp"
#include "tests/support/image_support.hpp"
#include "tests/support/race_support.hpp"
#include "tests/support/support.hpp"
#include "world/player.hpp"

namespace ferundo {
namespace {

using testing::boxOf;
using testing::cupRun;
using testing::scriptFile;

TEST(Overlay, TheTimerSitsInABarWhereOneIsWideEnough) {
    struct Case {
        int width, height;
        Rect box;
    };
    // A box of 120 × 50.
    for (const Case& c : {Case{1000, 650, {872, 8, 120, 50}},      // the window: over the picture's corner
                          Case{1920, 1080, {1630, 223, 120, 50}},  // 1× with bars all round: the right one, centred
                          Case{2000, 1300, {1864, 16, 120, 50}},   // 2× filling it: the margin at 2×
                          Case{1100, 800, {922, 12, 120, 50}},     // a bar too narrow at the side: the one above
                          Case{1000, 800, {872, 12, 120, 50}},     // bars above and below
                          Case{1000, 700, {872, 33, 120, 50}}}) {  // a bar too low above
        EXPECT_EQ(timerBox(placePicture(c.width, c.height), 120, 50), c.box) << c.width << "x" << c.height;
    }
    // Over the picture, in the corner asked for.
    const Placement window = placePicture(1000, 650);
    EXPECT_EQ(timerBox(window, 120, 50, Corner::top_left), (Rect{8, 8, 120, 50}));
    EXPECT_EQ(timerBox(window, 120, 50, Corner::bottom_left), (Rect{8, 592, 120, 50}));
    EXPECT_EQ(timerBox(window, 120, 50, Corner::bottom_right), (Rect{872, 592, 120, 50}));
    // A bar wide enough takes it whatever the corner.
    EXPECT_EQ(timerBox(placePicture(1920, 1080), 120, 50, Corner::bottom_left), (Rect{1630, 223, 120, 50}));
}

TEST(Overlay, TheGhostShowsWhereTheTurnedViewShowsThePlayer) {
    const Rect player{100, 500, 50, 50};
    const auto upright = shownPieces(player, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
    ASSERT_EQ(upright.size(), 1u);
    EXPECT_EQ(upright[0].at, player);
    const auto over = shownPieces(player, 180, SCREEN_WIDTH, SCREEN_HEIGHT);
    ASSERT_EQ(over.size(), 1u);
    EXPECT_EQ(over[0].at, (Rect{850, 100, 50, 50}));
    const auto quarter = shownPieces(player, 90, SCREEN_WIDTH, SCREEN_HEIGHT);
    ASSERT_EQ(quarter.size(), 3u);
    EXPECT_EQ(quarter[0].at, (Rect{500, 850, 50, 50}));  // turned, beyond the square: unseen
    EXPECT_EQ(quarter[0].within, (Rect{0, 0, 650, 650}));
    EXPECT_EQ(quarter[1].at, player);
    EXPECT_EQ(quarter[1].within, (Rect{650, 0, 350, 650}));
    EXPECT_TRUE(intersection(quarter[1].at, quarter[1].within).empty());
    EXPECT_TRUE(quarter[2].within.empty());
}

// The tie's ± and the sum of best's Σ are drawn like the digits beside them:
// each line's ink is as wide as its glyphs, none of them missing.
TEST(Overlay, EveryCharacterOfTheTimersLinesHasAGlyph) {
    Overlay overlay;
    for (const char* text : {"\u00b10.00", "\u03a3 0:03.93", "-0.20"}) {
        overlay.setTimer({{text, TIMER_WHITE}});
        Image window(1000, 650);
        std::vector<Rect> drawn;
        overlay.draw(window, placePicture(1000, 650), drawn);
        const Rect ink = boxOf(window, TIMER_WHITE);
        overlay.setTimer({{std::string(text).substr(1), TIMER_WHITE}});
        Image shorter(1000, 650);
        overlay.draw(shorter, placePicture(1000, 650), drawn);
        // Right-aligned: the first glyph (a lead byte alone is none) widens the ink to the left.
        EXPECT_LT(ink.x, boxOf(shorter, TIMER_WHITE).x) << text;
    }
}

TEST(Overlay, TheTimersLinesAgainstTheBest) {
    // Plays a run to its finish; the lines at its first frame, and the clock at the finish.
    const auto race = [](const std::string& text, const std::optional<PersonalBest>& best) {
        Game game(testing::caption());
        RunClock clock(game);
        const Script script = parseScript(text);
        ScriptFrames frames(script);
        std::optional<Split> split;
        std::vector<TimerLine> first;
        for (const FrameInput* input = frames.next(); input != nullptr && !split; input = frames.next()) {
            stepFrame(game, *input);
            split = clock.stepped(game);
            if (clock.frames() == 1) first = LivePlay::timerLines(clock, game.world.lvl, best, std::nullopt);
        }
        return std::pair{first, LivePlay::timerLines(clock, game.world.lvl, best, split)};
    };
    const auto fast = bestOf(cupRun(), 5), slow = bestOf(cupRun(40), 5);
    using Lines = std::vector<TimerLine>;
    EXPECT_EQ(race(cupRun(), slow),
              (std::pair{Lines{{"0:00.01", TIMER_AHEAD}}, Lines{{"0:03.93", TIMER_AHEAD}, {"L5 -0.40", TIMER_AHEAD}}}));
    EXPECT_EQ(race(cupRun(40), fast).second, (Lines{{"0:04.33", TIMER_BEHIND}, {"L5 +0.40", TIMER_BEHIND}}));
    EXPECT_EQ(race(cupRun(), fast).second, (Lines{{"0:03.93", TIMER_WHITE}, {"L5 \u00b10.00", TIMER_WHITE}}));
    EXPECT_EQ(race(cupRun(), std::nullopt), (std::pair{Lines{{"0:00.01", TIMER_WHITE}},
                                                       Lines{{"0:03.93", TIMER_WHITE}, {"L5 0:03.93", TIMER_WHITE}}}));
}

}  // namespace
}  // namespace ferundo

namespace ferundo {
namespace {

// Every frame of routes over every level, on each turn a level shows (level
// 4 upright as a start, a quarter turned after level 3): the timer's box,
// two lines high as when a split shows, in the corner its level's turn
// gives, never covers a pixel of the player, at 1x and at 2x; and it moves
// only when the level changes.
TEST(Overlay, TheTimersBoxNeverCoversThePlayer) {
    Overlay overlay, practice;
    overlay.setTimer({{"0:00.00"}, {"L1 +0:00.00"}});
    overlay.setFeed(FeedState::connected);
    practice.setTimer({{"L1 0:00.00"}, {"practice 100% 1"}, {"A D SPACE"}});
    struct Route {
        const char* script;
        int level;
    };
    std::set<std::pair<int, int>> seen;  // level and turn
    for (const Route& route :
         {Route{"all-levels.txt", 1}, Route{"levels.txt", 1}, Route{"levels.txt", 2}, Route{"levels.txt", 3},
          Route{"levels.txt", 4}, Route{"levels.txt", 5}, Route{"cup.txt", 5}, Route{"wall.txt", 5}}) {
        Game game(testing::caption(), route.level);
        Screen screen;
        const Script script = parseScript(scriptFile(route.script));
        ScriptFrames frames(script);
        std::optional<Rect> box_before;
        int level_before = route.level;
        for (const FrameInput* input = frames.next(); input != nullptr; input = frames.next()) {
            runFrame(game, *input, screen);
            if (game.stage != Stage::game) continue;
            seen.insert({game.world.lvl, game.world.angle});
            overlay.setCorner(timerCorner(game.world.angle));
            practice.setCorner(timerCorner(game.world.angle));
            const Rect player = boxOf(screen.image, PLAYER_GREEN);
            for (const Placement& placement : {placePicture(1000, 650), placePicture(2000, 1300)}) {
                const Rect box = overlay.timerArea(placement);
                ASSERT_TRUE(intersection(box, windowArea(placement, player)).empty() &&
                            intersection(practice.timerArea(placement), windowArea(placement, player)).empty())
                    << route.script << " from level " << route.level << ": level " << game.world.lvl << ", angle "
                    << game.world.angle << ", player shown at " << player.x << "," << player.y << ", window "
                    << placement.window_width;
            }
            const Rect box = overlay.timerArea(placePicture(1000, 650));
            if (box_before && game.world.lvl == level_before) {
                ASSERT_EQ(box, *box_before) << route.script;
            }
            box_before = box;
            level_before = game.world.lvl;
        }
    }
    for (const auto& shown : {std::pair{1, 0}, {2, 180}, {3, 90}, {4, 90}, {4, 0}, {5, 0}}) {
        EXPECT_TRUE(seen.count(shown)) << "level " << shown.first << " at " << shown.second << " never played";
    }
}

TEST(Overlay, TheBoxKeepsItsSizeWhenASplitShows) {
    Overlay overlay;
    overlay.setTimer({{"0:00.00"}});
    const Rect one = overlay.timerArea(placePicture(1000, 650));
    overlay.setTimer({{"0:00.00"}, {"L1 +0:00.00"}});
    EXPECT_EQ(overlay.timerArea(placePicture(1000, 650)), one);
    // At 2x it is twice as large.
    const Rect twice = overlay.timerArea(placePicture(2000, 1300));
    EXPECT_NEAR(twice.width, 2 * one.width, 4);
    EXPECT_NEAR(twice.height, 2 * one.height, 4);
    // In fullscreen on 2560 x 1440 (2x) the 280-pixel bar takes it only at 1x: there it goes.
    const Placement wide = placePicture(2560, 1440);
    const Rect barred = overlay.timerArea(wide);
    EXPECT_GE(barred.x, wide.area.right());
    EXPECT_LE(barred.right(), 2560);
    EXPECT_EQ(barred.width, one.width);
}

}  // namespace
}  // namespace ferundo
