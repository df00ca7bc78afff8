#pragma once

#include <vector>

#include "core/image.hpp"
#include "core/rect.hpp"

namespace ferundo {

// Where the game's 1000 × 650 picture lies in a window of any size: the
// largest whole multiple that fits, centred, or when even 1× does not fit,
// the largest size that does. The rest of the window is black bars.
struct Placement {
    Rect area{0, 0, 1000, 650};
    int window_width = 1000;
    int window_height = 650;

    // 1× at the window's corner, filling it: the picture is the window's.
    bool fillsWindow() const;
    friend bool operator==(const Placement&, const Placement&) = default;
};

Placement placePicture(int window_width, int window_height);

// The game pixel a window pixel shows; a pixel of the bars maps outside the picture.
Point gamePoint(const Placement& placement, Point window);

// The window pixels that show a rectangle of the game's picture.
Rect windowArea(const Placement& placement, const Rect& game_rect);

// Nearest-neighbour copies of the game's picture into the window's.
class Scaler {
public:
    explicit Scaler(const Placement& placement);

    const Placement& placement() const { return placement_; }
    // Copies what `window_rect` (within the picture's area) shows.
    void copy(const Image& screen, Image& window, const Rect& window_rect) const;
    // The bars black and the whole picture.
    void copyAll(const Image& screen, Image& window) const;

private:
    Placement placement_;
    std::vector<int> column_;  // game column of each column of the area
    std::vector<int> row_;     // game row of each row of the area
};

}  // namespace ferundo
