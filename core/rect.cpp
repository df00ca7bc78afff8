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

}  // namespace ferundo
