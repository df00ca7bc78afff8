// The ghost laid over a picture: half the player's green over just the pixels
// where the turned view shows the player's square.
#include <gtest/gtest.h>

#include "race/ghost_layer.hpp"
#include "tests/support/ghost_support.hpp"

namespace ferundo {
namespace {

using namespace ferundo::testing;

// Squares anywhere, in view or far out of it, each drawn over a picture of
// stripes (so that every pixel's half is its own) for every turn.
TEST(GhostPicture, PaintsJustWhereThePlayersSquareShows) {
    const Rect squares[] = {
        {50, 600, 30, 30},                // where play starts
        {-15, -20, 30, 30},               // over the top left corner
        {985, 640, 30, 30},               // over the bottom right corner
        {335, 100, 30, 30},               // across world column 350, where the quarter turn's square ends
        {640, 300, 30, 30},               // across column 650, where the unturned columns begin
        {990, 10, 30, 30},                // half beyond the window's right edge
        {-31, 586, 30, 30},               // just out of view on the left
        {100, COORD_LIMIT - 40, 30, 30},  // fallen as far as positions go
        {COORD_LIMIT - 40, -COORD_LIMIT, 30, 30},
    };
    for (const int angle : {0, 90, 180}) {
        for (const Rect& square : squares) {
            Image picture(SCREEN_WIDTH, SCREEN_HEIGHT);
            for (int y = 0; y < picture.height(); ++y) {
                for (int x = 0; x < picture.width(); ++x) {
                    picture.row(y)[x] = pixelOf(
                        {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(x + y)});
                }
            }
            const Image before = picture.clone();
            const auto areas = drawGhost(picture, square, angle);
            const std::string what = "angle " + std::to_string(angle) + ", square at " + std::to_string(square.x) +
                                     ", " + std::to_string(square.y);
            const int changed = expectGhostOver(picture, before, square, angle, what);
            int painted = 0;
            for (const Rect& area : areas) painted += area.empty() ? 0 : area.width * area.height;
            EXPECT_EQ(painted, changed) << what;
        }
    }
}

}  // namespace
}  // namespace ferundo
