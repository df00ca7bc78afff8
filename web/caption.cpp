/*
 * Turns the RGBA pixels of a drawn caption into a two-valued image, judging by alpha alone.
 */
#include "web/caption.hpp"

#include <cstddef>

#include "core/color.hpp"

namespace ferundo {

Image captionOf(const std::uint8_t* rgba, int width, int height) {
    Image caption(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Alpha is the fourth byte: at width 10, pixel (2, 1) is number 12, its alpha byte 51.
            const std::uint8_t alpha =
                rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4 +
                     3];
            caption.row(y)[x] = alpha >= 128 ? pixelOf(BLACK) : Image::CLEAR;
        }
    }
    caption.setTransparent(true);
    return caption;
}

}  // namespace ferundo
