#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/color.hpp"
#include "core/image.hpp"
#include "game/frame.hpp"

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

// A ghost over the frame code's picture, lifted off again before the next
// frame is drawn: the frame code repaints only where its own picture changed,
// so the screen under the ghost must stay its own. Each frame: lift, then
// drawFrame, then lay.
class GhostLayer {
public:
    // Puts back the pixels the ghost covered.
    void lift(Screen& screen);
    // Paints the ghost at `square`, if any, with the view turned by `angle`;
    // `screen.changed` gains where it was and where it is.
    void lay(Screen& screen, const std::optional<Rect>& square, int angle);

private:
    struct Patch {
        Rect at;
        std::vector<std::uint32_t> pixels;  // the picture under the ghost
    };
    std::array<Patch, 2> under_;
    std::array<Rect, 2> lifted_{};
};

}  // namespace ferundo
