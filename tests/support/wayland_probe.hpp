#pragma once

#include <algorithm>

#include "core/image.hpp"

namespace ferundo::testing {

// What the Wayland presenter's probe shows: a picture whose every pixel tells
// where it is, and a square that moves across it, a step a frame.
inline constexpr int PROBE_SQUARE = 40;
inline constexpr int PROBE_STEPS = 120;

inline Rect probeSquare(int width, int step) {
    const int x = std::min(step * 5, std::max(width - PROBE_SQUARE, 0));
    return {x, 30 + step % 7, PROBE_SQUARE, PROBE_SQUARE};
}

inline Image probePicture(int width, int height, int step) {
    Image picture(width, height);
    for (int y = 0; y < height; ++y) {
        std::uint32_t* row = picture.row(y);
        for (int x = 0; x < width; ++x) {
            row[x] = pixelOf({static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 3 + 1),
                              static_cast<std::uint8_t>(128 + (x >> 6) + 8 * (y >> 6))});
        }
    }
    picture.fill({255, 0, 255}, probeSquare(width, step));
    return picture;
}

}  // namespace ferundo::testing
