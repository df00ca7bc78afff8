#include "menu/button.hpp"

namespace ferundo {

Button::Button(Coord x, Coord y, int width_, int height_, std::string text_, Image button_font_text)
    : Sprite(Rect{x, y, width_, height_}),
      width(width_),
      height(height_),
      text(std::move(text_)),
      button_font_text_(std::move(button_font_text)),
      caption_at{captionOffset(width, button_font_text_.width()), captionOffset(height, button_font_text_.height())} {
    button_font_text_.setTransparent(true);
    image.fill(LIGHTGREEN);
}

// The whole picture is refilled, so nothing of an earlier frame stays under
// the caption; when the pointer stays on the same side, the picture already is
// what refilling would make.
bool Button::update(Point mouse_pos) {
    const bool inside = rect.contains(mouse_pos);
    if (drawn_inside_ == inside) return false;
    image.fill(inside ? GREEN : LIGHTGREEN);
    image.draw(button_font_text_, caption_at);
    drawn_inside_ = inside;
    return true;
}

}  // namespace ferundo
