#pragma once

#include <cstdint>
#include <vector>

#include "core/image.hpp"

namespace ferundo {

// Turns a 32-bit picture counterclockwise by 0, 90 or 180 degrees in place and
// copies the turned picture back at (0, 0), clipped, as if it were a separate
// copy. A quarter turn of a wide picture covers only a square at the left; the
// columns right of it keep the unturned picture.
class ViewTurn {
public:
    void apply(Image& screen, int angle);

private:
    void halfTurn(Image& screen);
    void quarterTurn(Image& screen);

    // Kept between frames so that turning allocates nothing.
    std::vector<std::uint32_t> scratch_;
};

}  // namespace ferundo
