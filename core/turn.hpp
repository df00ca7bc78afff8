#pragma once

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

// Draws the members of `group` as they show in a `world_width` x
// `world_height` picture turned by `angle` and copied onto `target` at (0, 0).
// The pixels are those of drawing the picture and then turning all of it; only
// the work is less, since a turned sprite is the sprite's turned picture at
// its turned place. `target`'s clip rectangle limits the drawing as usual.
void drawAllTurned(const SpriteGroup& group, Image& target, int angle, int world_width, int world_height);

}  // namespace ferundo
