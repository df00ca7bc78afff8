#pragma once

#include <optional>
#include <string>

#include "core/color.hpp"
#include "core/sprite.hpp"

namespace ferundo {

// X11 colour names.
inline constexpr Color LIGHTGREEN{144, 238, 144};
inline constexpr Color GREEN{0, 255, 0};

inline constexpr Rect BUTTON_RECT{500, 325, 200, 200};  // top-left corner, not centre, at the window's centre
inline constexpr const char* BUTTON_TEXT = "Начать";

// Where a caption of `caption` pixels starts in a button of `button` pixels:
// button / 2 - caption / 2 with fractions, truncated toward zero, so an odd
// difference sets it half a pixel up and left of centre.
constexpr int captionOffset(int button, int caption) { return (button - caption) / 2; }

// A square with a black caption that turns green while the pointer is over it.
// `button_font_text` is `text` as the platform's font draws it, black on a
// transparent background.
class Button : public Sprite {
public:
    Button(Coord x, Coord y, int width, int height, std::string text, Image button_font_text);

    bool update(Point mouse_pos) override;

    int width;
    int height;
    std::string text;

private:
    // The caption never changes, so it is rendered once rather than every frame.
    Image button_font_text_;
    Point caption_at;
    // Whether the picture shows the pointer inside; empty until first drawn.
    std::optional<bool> drawn_inside_;
};

}  // namespace ferundo
