#include "script/ghost_picture.hpp"

#include <algorithm>

#include "core/turn.hpp"
#include "world/player.hpp"

namespace ferundo {

std::array<Rect, 2> shownAreas(const Rect& world_rect, int angle, int width, int height) {
    const Rect window{0, 0, width, height};
    if (angle == 180) return {intersection(turnedRect(world_rect, 180, width, height), window), Rect{}};
    if (angle != 90) return {intersection(world_rect, window), Rect{}};
    // The quarter-turned picture is `height` wide and `width` tall: of a
    // window wider than tall it covers the square at the left, and the
    // columns right of it show the world unturned.
    const int side = std::min(width, height);
    const Rect square{0, 0, side, side};
    const Rect beside{side, 0, width - side, height};
    return {intersection(turnedRect(world_rect, 90, width, height), square), intersection(world_rect, beside)};
}

Color ghostOver(Color under) {
    const auto half = [](std::uint8_t a, std::uint8_t b) { return static_cast<std::uint8_t>((a + b) / 2); };
    return {half(under.red, PLAYER_GREEN.red), half(under.green, PLAYER_GREEN.green),
            half(under.blue, PLAYER_GREEN.blue)};
}

std::array<Rect, 2> drawGhost(Image& picture, const Rect& square, int angle) {
    const std::array<Rect, 2> areas = shownAreas(square, angle, picture.width(), picture.height());
    for (const Rect& area : areas) {
        for (Coord y = area.y; y < area.bottom(); ++y) {
            std::uint32_t* row = picture.row(static_cast<int>(y));
            for (Coord x = area.x; x < area.right(); ++x) row[x] = pixelOf(ghostOver(colorOf(row[x])));
        }
    }
    return areas;
}

}  // namespace ferundo
