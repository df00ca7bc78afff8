#pragma once

#include <SDL_ttf.h>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/image.hpp"
#include "core/rect.hpp"
#include "desktop/picture_placement.hpp"
#include "desktop/race/split_feed.hpp"

namespace ferundo {

// A corner of the game's picture.
enum class Corner { top_left, top_right, bottom_left, bottom_right };

// The corner of the picture farthest from where a view turned by `angle`
// shows the player as it enters a level: the timer's box there hides no
// play. It changes only with the level's turn, so between levels.
Corner timerCorner(int angle);

// How many times the game's picture is enlarged in the window, at least 1:
// the timer's box grows with it.
int pictureScale(const Placement& placement);

// Where the on-screen timer's box of `width` × `height` window pixels goes: in a black
// bar beside or above the picture when one is wide enough, else over the
// picture's `corner`.
Rect timerBox(const Placement& placement, int width, int height, Corner corner = Corner::top_right);

inline constexpr Color TIMER_WHITE{255, 255, 255};
inline constexpr Color TIMER_AHEAD{64, 220, 64};
inline constexpr Color TIMER_BEHIND{235, 64, 64};
inline constexpr Color TIMER_WARNING{250, 200, 60};
// The split feed's dot: connected, trying, off.
inline constexpr Color FEED_CONNECTED{64, 220, 64};
inline constexpr Color FEED_TRYING{250, 200, 60};
inline constexpr Color FEED_OFF{128, 128, 128};

struct TimerLine {
    std::string text;
    Color color = TIMER_WHITE;
    friend bool operator==(const TimerLine&, const TimerLine&) = default;
};

// Digits and signs drawn once with the button's font, as coverage, so that a
// frame's on-screen timer costs copies and no font work.
class TimerFont {
public:
    // UTF-8: printable ASCII for the times and a message's words, ± for a
    // tie, Σ for the sum of best.
    static constexpr const char* MORE_CHARACTERS = "\u00b1\u03a3";
    // SDL_ttf must be started. Throws Failure.
    explicit TimerFont(int size);
    int height() const { return height_; }
    int width(const std::string& text) const;
    // `text` in `color` on black, its top left at `at`, clipped to `within`.
    void draw(Image& target, const std::string& text, Color color, Point at, const Rect& within) const;

private:
    static constexpr std::array<Color, 4> INKS{TIMER_WHITE, TIMER_AHEAD, TIMER_BEHIND, TIMER_WARNING};
    struct Glyph {
        int width = 0;
        std::vector<std::uint8_t> coverage;               // width × height_
        std::array<std::vector<std::uint32_t>, 4> inked;  // on black, in each of INKS
    };
    const Glyph* glyph(char32_t c) const;
    std::vector<std::pair<char32_t, Glyph>> glyphs_;
    int height_ = 0;
};

// What the desktop draws over the window's picture once the game's screen
// is in it: the on-screen timer. Never part of the game's screen.
class Overlay {
public:
    Overlay();  // starts SDL_ttf for its own font; throws Failure
    ~Overlay();
    Overlay(const Overlay&) = delete;
    Overlay& operator=(const Overlay&) = delete;

    // Nothing shows when empty. The box keeps room for two lines whether
    // they show or not, so that it never grows as a level is left.
    void setTimer(std::vector<TimerLine> lines) { lines_ = std::move(lines); }
    // Where over the picture the box sits when no bar takes it.
    void setCorner(Corner corner) { corner_ = corner; }
    // The split feed's state as a dot in the box; nothing without a feed.
    void setFeed(std::optional<FeedState> feed) { feed_ = feed; }

    // Draws into the window's picture and adds the window rectangles it drew on.
    void draw(Image& window, const Placement& placement, std::vector<Rect>& drawn) const;
    // The on-screen timer's box, which draw() covers whole, hiding all beneath: empty without a timer.
    Rect timerArea(const Placement& placement) const;

private:
    struct Ttf {
        Ttf();
        ~Ttf();
        Ttf(const Ttf&) = delete;
        Ttf& operator=(const Ttf&) = delete;
    } ttf_;
    // The font for the picture's scale, made when that scale first shows.
    const TimerFont& font(int scale) const;
    int boxWidth(int scale) const;
    int boxScale(const Placement& placement) const;
    mutable std::map<int, TimerFont> fonts_;
    std::vector<TimerLine> lines_;
    Corner corner_ = Corner::top_right;
    std::optional<FeedState> feed_;
};

}  // namespace ferundo
