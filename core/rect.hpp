#pragma once

#include <cstdint>

namespace ferundo {

// Positions are 64-bit and held within ±COORD_LIMIT. The player may fall or
// walk without end, so a 32-bit int would overflow within an hour of play;
// at ±2^62 a fall needs about three years to reach the limit, and there it
// stops instead of overflowing. The margin keeps `x + width` defined too.
using Coord = std::int64_t;
inline constexpr Coord COORD_LIMIT = Coord{1} << 62;

// Stores a fractional position the way the rules want: truncated toward zero.
Coord truncateCoord(double value);

// Moves a position by a whole number of pixels, stopping at the limit.
Coord shiftCoord(Coord value, Coord step);

struct Point {
    Coord x = 0;
    Coord y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// Right and bottom edges are exclusive.
struct Rect {
    Coord x = 0;
    Coord y = 0;
    int width = 0;
    int height = 0;

    bool empty() const { return width <= 0 || height <= 0; }
    Coord right() const { return x + width; }
    Coord bottom() const { return y + height; }

    // Only a shared area counts: rectangles touching at an edge or a corner do not overlap.
    bool overlaps(const Rect& other) const {
        return x < other.right() && other.x < right() && y < other.bottom() && other.y < bottom();
    }
    bool contains(Point p) const { return x <= p.x && p.x < right() && y <= p.y && p.y < bottom(); }

    friend bool operator==(const Rect&, const Rect&) = default;
};

// The area two rectangles share; empty when they share none.
Rect intersection(const Rect& a, const Rect& b);

}  // namespace ferundo
