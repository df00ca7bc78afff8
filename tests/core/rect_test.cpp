/*
 * Pins down the integer rectangle arithmetic: which pixels a rectangle covers, when two of them
 * overlap, and how fractional or huge positions become coordinates. Right and bottom edges are
 * exclusive, so rectangles that only touch share nothing. Positions saturate at COORD_LIMIT in
 * both directions, which keeps edge sums defined.
 */
#include "core/rect.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace ferundo {
namespace {

struct OverlapCase {
    const char* situation;
    Rect other;
    bool overlaps;
};

TEST(Rect, OverlapNeedsSharedArea) {
    const Rect r{10, 20, 30, 40};  // columns 10..39, rows 20..59
    // Each near miss is paired with a one-pixel hit: {6, 16, 5, 5} covers columns 6..10 and rows
    // 16..20, sharing only pixel (10, 20).
    const OverlapCase cases[] = {
        {"touching on the right edge", {40, 20, 5, 5}, false},
        {"touching on the left edge", {5, 20, 5, 5}, false},
        {"touching on the bottom edge", {10, 60, 5, 5}, false},
        {"touching on the top edge", {10, 15, 5, 5}, false},
        {"touching at a corner", {40, 60, 5, 5}, false},
        {"one pixel inside the right column", {39, 59, 5, 5}, true},
        {"one pixel inside the top-left corner", {6, 16, 5, 5}, true},
        {"wholly inside", {15, 25, 1, 1}, true},
        {"wholly around", {0, 0, 100, 100}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(r.overlaps(c.other), c.overlaps) << c.situation;
        EXPECT_EQ(c.other.overlaps(r), c.overlaps) << c.situation << " (swapped)";
    }
}

TEST(Rect, ContainsIsHalfOpen) {
    const Rect button{500, 325, 200, 200};
    EXPECT_TRUE(button.contains({500, 325}));
    EXPECT_TRUE(button.contains({699, 524}));
    // 500 + 200 = 700 is the first column outside. Each point from here on fails in one coordinate
    // only, so every side is tested alone.
    EXPECT_FALSE(button.contains({700, 524}));
    EXPECT_FALSE(button.contains({699, 525}));
    EXPECT_FALSE(button.contains({499, 400}));
    EXPECT_FALSE(button.contains({600, 324}));
}

TEST(Rect, FractionalStoresTruncateTowardZero) {
    EXPECT_EQ(truncateCoord(595.1), 595);
    EXPECT_EQ(truncateCoord(600.9999), 600);
    // Rounding down would give -1 here and -2 for -1.5.
    EXPECT_EQ(truncateCoord(-0.9), 0);
    EXPECT_EQ(truncateCoord(-1.5), -1);
    EXPECT_EQ(truncateCoord(-31.0), -31);
}

TEST(Rect, PositionsStopAtTheLimitInsteadOfOverflowing) {
    EXPECT_EQ(truncateCoord(1e300), COORD_LIMIT);
    EXPECT_EQ(truncateCoord(-1e300), -COORD_LIMIT);
    EXPECT_EQ(truncateCoord(std::numeric_limits<double>::infinity()), COORD_LIMIT);
    // NaN compares false with both limits, so clamping by comparison alone would not catch it.
    EXPECT_EQ(truncateCoord(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(shiftCoord(COORD_LIMIT - 1, 3), COORD_LIMIT);
    EXPECT_EQ(shiftCoord(-COORD_LIMIT, -3), -COORD_LIMIT);
    // Edges stay defined at the limit.
    const Rect far{COORD_LIMIT, COORD_LIMIT, 30, 30};
    EXPECT_GT(far.right(), far.x);
    EXPECT_FALSE(far.overlaps(Rect{0, 0, 1000, 650}));
}

}  // namespace
}  // namespace ferundo
