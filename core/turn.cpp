#include "core/turn.hpp"

#include <algorithm>
#include <cstring>

namespace ferundo {

void ViewTurn::apply(Image& screen, int angle) {
    if (angle == 180) {
        halfTurn(screen);
    } else if (angle == 90) {
        quarterTurn(screen);
    }
}

// Pixel (c, r) becomes (W-1-c, H-1-r): each row swaps with its mirror row, reversed.
void ViewTurn::halfTurn(Image& screen) {
    const int w = screen.width();
    const int h = screen.height();
    for (int top = 0, bottom = h - 1; top <= bottom; ++top, --bottom) {
        std::uint32_t* a = screen.row(top);
        std::uint32_t* b = screen.row(bottom);
        if (top == bottom) {
            std::reverse(a, a + w);
            break;
        }
        for (int c = 0; c < w; ++c) {
            std::swap(a[c], b[w - 1 - c]);
        }
    }
}

// Shown pixel (c, r) is world pixel (W-1-r, c). The square it fills overlaps
// the columns it reads, so the turn goes through scratch first.
void ViewTurn::quarterTurn(Image& screen) {
    const int w = screen.width();
    const int n = std::min(w, screen.height());
    scratch_.resize(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    constexpr int TILE = 32;  // keeps both the rows read and the rows written in cache
    for (int c0 = 0; c0 < n; c0 += TILE) {
        for (int r0 = 0; r0 < n; r0 += TILE) {
            const int c1 = std::min(c0 + TILE, n);
            const int r1 = std::min(r0 + TILE, n);
            for (int c = c0; c < c1; ++c) {
                const std::uint32_t* world_row = screen.row(c);
                for (int r = r0; r < r1; ++r) {
                    scratch_[static_cast<std::size_t>(r * n + c)] = world_row[w - 1 - r];
                }
            }
        }
    }
    for (int r = 0; r < n; ++r) {
        std::memcpy(screen.row(r), &scratch_[static_cast<std::size_t>(r * n)],
                    static_cast<std::size_t>(n) * sizeof(std::uint32_t));
    }
}

}  // namespace ferundo
