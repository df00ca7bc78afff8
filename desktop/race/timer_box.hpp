#pragma once

#include <SDL_ttf.h>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/image.hpp"
#include "core/rect.hpp"
#include "desktop/picture_placement.hpp"

namespace ferundo {


// Where the on-screen timer's box of `width` × `height` window pixels goes: in a black
// bar beside or above the picture when one is wide enough, else over the
// picture's top right corner.
Rect timerBox(const Placement& placement, int width, int height);

inline constexpr Color TIMER_WHITE{255, 255, 255};
inline constexpr Color TIMER_AHEAD{64, 220, 64};
inline constexpr Color TIMER_BEHIND{235, 64, 64};

struct TimerLine {
    std::string text;
    Color color = TIMER_WHITE;
    friend bool operator==(const TimerLine&, const TimerLine&) = default;
};

// Digits and signs drawn once with the button's font, as coverage, so that a
// frame's on-screen timer costs copies and no font work.
class TimerFont {
public:
    // UTF-8: ± for a tie, Σ for the sum of best.
    static constexpr const char* CHARACTERS = "0123456789:.+- L\u00b1\u03a3";
    // SDL_ttf must be started. Throws Failure.
    explicit TimerFont(int size);
    int height() const { return height_; }
    int width(const std::string& text) const;
    // `text` in `color` on black, its top left at `at`, clipped to `within`.
    void draw(Image& target, const std::string& text, Color color, Point at, const Rect& within) const;

private:
    static constexpr std::array<Color, 3> INKS{TIMER_WHITE, TIMER_AHEAD, TIMER_BEHIND};
    struct Glyph {
        int width = 0;
        std::vector<std::uint8_t> coverage;               // width × height_
        std::array<std::vector<std::uint32_t>, 3> inked;  // on black, in each of INKS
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

    // Nothing shows when empty.
    void setTimer(std::vector<TimerLine> lines) { lines_ = std::move(lines); }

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
    TimerFont font_;
    int box_width_ = 0;
    std::vector<TimerLine> lines_;
};

}  // namespace ferundo
