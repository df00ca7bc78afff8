/*
 * Turns pixels and rectangles by one shared mapping, which lets drawAllTurned turn each member by
 * itself and still place it right. shownPieces uses the same turnedRect to tell which parts of the
 * window show a sprite.
 */
#include "core/turn.hpp"

#include <algorithm>

namespace ferundo {

Image turnedImage(const Image& image, int angle) {
    const int w = image.width();
    const int h = image.height();
    Image turned = angle == 90 ? Image(h, w) : Image(w, h);
    for (int r = 0; r < turned.height(); ++r) {
        std::uint32_t* out = turned.row(r);
        for (int c = 0; c < turned.width(); ++c) {
            if (angle == 90) {
                // Row r of the result is the source's column w - 1 - r read downwards, so the
                // right column becomes the top row.
                out[c] = image.row(c)[w - 1 - r];
            } else if (angle == 180) {
                out[c] = image.row(h - 1 - r)[w - 1 - c];
            } else {
                out[c] = image.row(r)[c];
            }
        }
    }
    return turned;
}

Rect turnedRect(const Rect& rect, int angle, int world_width, int world_height) {
    if (angle == 90) {
        // In a world 800 wide, a 40 x 60 rectangle at (700, 50) ends at 740 and lands at (50, 60),
        // now 60 x 40.
        return {rect.y, world_width - rect.right(), rect.height, rect.width};
    }
    if (angle == 180) {
        return {world_width - rect.right(), world_height - rect.bottom(), rect.width, rect.height};
    }
    return rect;
}

void drawAllTurned(const SpriteGroup& group, Image& target, int angle, int world_width, int world_height) {
    for (const auto& member : group) {
        const Rect at = turnedRect(member->rect, angle, world_width, world_height);
        target.draw(member->turnedImage(angle), {at.x, at.y});
    }
}

std::vector<ShownPiece> shownPieces(const Rect& rect, int angle, int width, int height) {
    const Rect window{0, 0, width, height};
    if (angle == 180) return {{turnedRect(rect, 180, width, height), window}};
    if (angle != 90) return {{rect, window}};
    const int side = std::min(width, height);
    // For 800 x 600 the side is 600: the strip on the right is 200 wide and the one below has no
    // height.
    return {{turnedRect(rect, 90, width, height), {0, 0, side, side}},
            {rect, {side, 0, width - side, height}},
            {rect, {0, side, side, height - side}}};
}

}  // namespace ferundo
