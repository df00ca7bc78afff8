// The on-screen timer over the window's picture.
#include <gtest/gtest.h>

#include <optional>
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

using testing::scriptFile;
using testing::cupRun;
using testing::boxOf;

TEST(Overlay, TheTimerSitsInABarWhereOneIsWideEnough) {
    struct Case {
        int width, height;
        Rect box;
    };
    // A box of 120 × 50.
    for (const Case& c : {Case{1000, 650, {872, 8, 120, 50}},      // the window: over the picture's corner
                          Case{1920, 1080, {1630, 223, 120, 50}},  // 1× with bars all round: the right one, centred
                          Case{2000, 1300, {1872, 8, 120, 50}},    // 2× filling it
                          Case{1100, 800, {922, 12, 120, 50}},     // a bar too narrow at the side: the one above
                          Case{1000, 800, {872, 12, 120, 50}},     // bars above and below
                          Case{1000, 700, {872, 33, 120, 50}}}) {  // a bar too low above
        EXPECT_EQ(timerBox(placePicture(c.width, c.height), 120, 50), c.box) << c.width << "x" << c.height;
    }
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
