#pragma once

#include <SDL_ttf.h>

#include "desktop/button_font.hpp"
#include "game/frame.hpp"
#include "desktop/button_font.hpp"

namespace ferundo::testing {

// The button font, opened once for the whole test program.
inline TTF_Font& buttonFont() {
    static const FontHandle font = [] {
        TTF_Init();
        return openButtonFont(BUTTON_TEXT);
    }();
    return *font;
}

// The caption the desktop draws with it, as the game takes it.
inline const Image& caption() {
    static const Image caption = renderCaption(buttonFont(), BUTTON_TEXT);
    return caption;
}

inline FrameInput idle() { return {}; }

inline FrameInput pressAt(Coord x, Coord y, int button = 1) {
    FrameInput input;
    input.events.push_back({Event::Kind::press, {x, y}, button});
    input.mouse_pos = {x, y};
    return input;
}

inline FrameInput held(Keys keys) {
    FrameInput input;
    input.keys = keys;
    return input;
}

inline constexpr Keys A{true, false, false};
inline constexpr Keys D{false, true, false};
inline constexpr Keys SPACE{false, false, true};
inline constexpr Keys NONE{};

}  // namespace ferundo::testing
