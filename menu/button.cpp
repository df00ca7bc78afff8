#include "menu/button.hpp"

#include "core/failure.hpp"

namespace ferundo {

namespace {
Image renderCaption(TTF_Font& font, const std::string& text) {
    // Solid rendering: no anti-aliasing, transparent background, from UTF-8.
    SDL_Surface* rendered = TTF_RenderUTF8_Solid(&font, text.c_str(), SDL_Color{0, 0, 0, 255});
    if (rendered == nullptr) {
        throw Failure("cannot render the button caption", TTF_GetError());
    }
    return Image(rendered);
}
}  // namespace

Button::Button(Coord x, Coord y, int width_, int height_, std::string text_, TTF_Font& button_font)
    : Sprite(Rect{x, y, width_, height_}),
      width(width_),
      height(height_),
      text(std::move(text_)),
      button_font_text(renderCaption(button_font, text)),
      caption_at{captionOffset(width, button_font_text.width()), captionOffset(height, button_font_text.height())} {
    image.fill(LIGHTGREEN);
}

// The whole picture is refilled, so nothing of an earlier frame stays under
// the caption; when the pointer stays on the same side, the picture already is
// what refilling would make.
bool Button::update(Point mouse_pos) {
    const bool inside = rect.contains(mouse_pos);
    if (drawn_inside_ == inside) return false;
    image.fill(inside ? GREEN : LIGHTGREEN);
    image.draw(button_font_text, caption_at);
    drawn_inside_ = inside;
    return true;
}

}  // namespace ferundo
