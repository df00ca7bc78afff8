#pragma once

#include <algorithm>

#include "core/image.hpp"

namespace ferundo::testing {

// The box around every pixel of `color`, or an empty one.
inline Rect boxOf(const Image& image, Color color) {
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!(image.pixel(x, y) == color)) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return {};
    return {left, top, right - left + 1, bottom - top + 1};
}

}  // namespace ferundo::testing
