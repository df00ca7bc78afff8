#pragma once

#include <vector>

#include "core/image.hpp"
#include "core/sprite.hpp"

namespace ferundo {

// `image` turned counterclockwise by 90 or 180 degrees (any other angle: a
// copy). Turned by 90, its pixel (c, r) is the original's (width-1-r, c); by
// 180, (width-1-c, height-1-r).
Image turnedImage(const Image& image, int angle);

// Where a rectangle of a `world_width` x `world_height` picture lands in that
// picture turned by `angle`.
Rect turnedRect(const Rect& rect, int angle, int world_width, int world_height);

// Where a rectangle of a `width` x `height` world shows in the window when
// the view is turned by `angle`, as pieces: each is the rectangle's place
// (`at`) and the part of the window that shows it there (`within`). Turned
// by 90, the turned picture covers a square at the top left and the rest of
// the window keeps the unturned one, so a rectangle may show twice.
struct ShownPiece {
    Rect at;
    Rect within;
};
std::vector<ShownPiece> shownPieces(const Rect& rect, int angle, int width, int height);

// Draws the members of `group` as they show in a `world_width` x
// `world_height` picture turned by `angle` and copied onto `target` at (0, 0).
// The pixels are those of drawing the picture and then turning all of it; only
// the work is less, since a turned sprite is the sprite's turned picture at
// its turned place. `target`'s clip rectangle limits the drawing as usual.
void drawAllTurned(const SpriteGroup& group, Image& target, int angle, int world_width, int world_height);

}  // namespace ferundo
