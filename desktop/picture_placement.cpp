/*
 * Fits the 1000 × 650 picture into a window, converts between window and game pixels, and copies
 * the picture across at the new size. placePicture settles the area, and the conversions and the
 * Scaler all work from that Placement. They share one rule, offset times game size over area size,
 * rounded down, so clicks, redrawn rectangles and shown pixels agree.
 */
#include "desktop/picture_placement.hpp"

#include <algorithm>
#include <cstring>

#include "game/game.hpp"

namespace ferundo {

namespace {
constexpr Coord W = SCREEN_WIDTH;
constexpr Coord H = SCREEN_HEIGHT;

// Division rounding toward minus infinity, for the bars left of and above the picture.
Coord floorDiv(Coord a, Coord b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }
Coord ceilDiv(Coord a, Coord b) { return -floorDiv(-a, b); }
}  // namespace

// The area alone does not tell: a 1001 × 650 window also has the picture at 0, 0, but with a black
// column on its right.
bool Placement::fillsWindow() const {
    return area == Rect{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT} && window_width == SCREEN_WIDTH &&
           window_height == SCREEN_HEIGHT;
}

Placement placePicture(int window_width, int window_height) {
    // A window of size zero counts as 1 × 1, so the area is never empty and can be divided by.
    const int w = std::max(window_width, 1), h = std::max(window_height, 1);
    int width = 0, height = 0;
    // A 2100 × 1400 window gives 2000 × 1300 at 50, 50. One of 800 × 600 does not fit even 1×: 800
    // * 650 is below 600 * 1000, so the width limits and the area is 800 × 520 at 0, 40.
    if (const int times = std::min(w / SCREEN_WIDTH, h / SCREEN_HEIGHT); times >= 1) {
        width = times * SCREEN_WIDTH;
        height = times * SCREEN_HEIGHT;
    } else if (Coord{w} * H <= Coord{h} * W) {
        width = w;
        height = static_cast<int>(std::max<Coord>(Coord{w} * H / W, 1));
    } else {
        height = h;
        width = static_cast<int>(std::max<Coord>(Coord{h} * W / H, 1));
    }
    return {{(w - width) / 2, (h - height) / 2, width, height}, w, h};
}

Point gamePoint(const Placement& p, Point window) {
    // At 2×, the pixel just left of the picture is -1000 / 2000: rounded down that is -1, outside,
    // where plain division would give column 0.
    return {floorDiv((window.x - p.area.x) * W, p.area.width), floorDiv((window.y - p.area.y) * H, p.area.height)};
}

Rect windowArea(const Placement& p, const Rect& game_rect) {
    const Rect r = intersection(game_rect, {0, 0, SCREEN_WIDTH, SCREEN_HEIGHT});
    if (r.empty()) return {};
    // Window column X shows game column (X - left) * W / width: the first to
    // show r.x is the first with that at least r.x.
    const Coord left = ceilDiv(r.x * p.area.width, W), right = ceilDiv(r.right() * p.area.width, W);
    // Both ends round up, so neighbouring rectangles meet without gap or overlap. In an area 800
    // wide, game columns 3 and 4 become window column 3; game column 4 alone becomes nothing.
    const Coord top = ceilDiv(r.y * p.area.height, H), bottom = ceilDiv(r.bottom() * p.area.height, H);
    return {p.area.x + left, p.area.y + top, static_cast<int>(right - left), static_cast<int>(bottom - top)};
}

Scaler::Scaler(const Placement& placement)
    : placement_(placement),
      column_(static_cast<std::size_t>(placement.area.width)),
      row_(static_cast<std::size_t>(placement.area.height)) {
    for (int x = 0; x < placement.area.width; ++x)
        column_[static_cast<std::size_t>(x)] = static_cast<int>(x * W / placement.area.width);
    for (int y = 0; y < placement.area.height; ++y)
        row_[static_cast<std::size_t>(y)] = static_cast<int>(y * H / placement.area.height);
}

void Scaler::copy(const Image& screen, Image& window, const Rect& window_rect) const {
    const Rect inside = intersection(intersection(window_rect, placement_.area), window.bounds());
    if (inside.empty()) return;
    const int left = static_cast<int>(inside.x), top = static_cast<int>(inside.y);
    const int from_x = left - static_cast<int>(placement_.area.x), from_y = top - static_cast<int>(placement_.area.y);
    const int* columns = column_.data() + from_x;
    const std::size_t bytes = static_cast<std::size_t>(inside.width) * 4;
    // At 1× (an overlay's own window picture) each row is a plain copy.
    if (placement_.area.width == W && placement_.area.height == H) {
        for (int y = 0; y < inside.height; ++y) {
            std::memcpy(window.row(top + y) + left, screen.row(from_y + y) + from_x, bytes);
        }
        return;
    }
    for (int y = 0; y < inside.height; ++y) {
        const int game_row = row_[static_cast<std::size_t>(from_y + y)];
        std::uint32_t* out = window.row(top + y) + left;
        // A row that shows the same game row as the one above is a copy of it.
        if (y > 0 && game_row == row_[static_cast<std::size_t>(from_y + y - 1)]) {
            // The row above was written by this same call, since y > 0; one outside the rectangle
            // could still hold an older picture.
            std::memcpy(out, window.row(top + y - 1) + left, bytes);
            continue;
        }
        const std::uint32_t* in = screen.row(game_row);
        for (int x = 0; x < inside.width; ++x) out[x] = in[columns[x]];
    }
}

void Scaler::copyAll(const Image& screen, Image& window) const {
    const Rect& a = placement_.area;
    const int w = window.width(), h = window.height();
    window.fill(BLACK, {0, 0, w, static_cast<int>(a.y)});
    window.fill(BLACK, {0, a.bottom(), w, static_cast<int>(h - a.bottom())});
    // The side bars span only the picture's height: the first two fills cover the corners.
    window.fill(BLACK, {0, a.y, static_cast<int>(a.x), a.height});
    window.fill(BLACK, {a.right(), a.y, static_cast<int>(w - a.right()), a.height});
    copy(screen, window, a);
}

}  // namespace ferundo
