#include <string_view>

#include "menu/button.hpp"
#include "replay/caption.hpp"

namespace ferundo::replay {

namespace {
// The button's whole area as the native tool shows it, '#' where the caption
// has ink; made at build time from a native shot of the menu.
constexpr std::string_view INK =
#include "caption.inc"
    ;
}  // namespace

// As big as the button, so it sits at offset 0 and every ink pixel lands
// where the native caption puts it.
Image buttonCaption() {
    const int w = BUTTON_RECT.width;
    const int h = BUTTON_RECT.height;
    Image caption(w, h);
    for (int y = 0; y < h; ++y) {
        std::uint32_t* row = caption.row(y);
        for (int x = 0; x < w; ++x) {
            const std::size_t at =
                static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
            row[x] = at < INK.size() && INK[at] == '#' ? pixelOf(BLACK) : Image::CLEAR;
        }
    }
    caption.setTransparent(true);
    return caption;
}

}  // namespace ferundo::replay
