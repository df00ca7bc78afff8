#include "core/rect.hpp"

#include <algorithm>
#include <cmath>

namespace ferundo {

Coord truncateCoord(double value) {
    // Clamp before converting: an out-of-range conversion would be undefined.
    const double limit = static_cast<double>(COORD_LIMIT);
    if (std::isnan(value)) {
        return 0;
    }
    return static_cast<Coord>(std::clamp(std::trunc(value), -limit, limit));
}

Coord shiftCoord(Coord value, Coord step) { return std::clamp(value + step, -COORD_LIMIT, COORD_LIMIT); }

Rect intersection(const Rect& a, const Rect& b) {
    const Coord left = std::max(a.x, b.x);
    const Coord top = std::max(a.y, b.y);
    const Coord right = std::min(a.right(), b.right());
    const Coord bottom = std::min(a.bottom(), b.bottom());
    if (right <= left || bottom <= top) return {};
    // Both sides fit an int: the result lies within `a` and within `b`.
    return {left, top, static_cast<int>(right - left), static_cast<int>(bottom - top)};
}

}  // namespace ferundo
