#pragma once

#include <array>

#include "core/color.hpp"
#include "core/image.hpp"

namespace ferundo {

// Where a rectangle of the unturned world shows in a window picture of the
// world's size with the view turned by `angle`, clipped to the picture: a
// quarter turn covers only a square at the top left and the rest of the
// window keeps the unturned picture, so a rectangle may show twice. Unused
// entries are empty.
std::array<Rect, 2> shownAreas(const Rect& world_rect, int angle, int width, int height);

// A ghost's pixel over `under`: half the player's green, half the picture.
Color ghostOver(Color under);

// Paints a ghost over `picture`, a window picture of the world's size with the
// view turned by `angle`: a translucent copy of the player's square at
// `square` (in the unturned world), wherever the player there would show.
// Returns the areas it painted. Drawn over the finished picture, never into
// the game's own screen.
std::array<Rect, 2> drawGhost(Image& picture, const Rect& square, int angle);

}  // namespace ferundo
