#pragma once

#include <cstdint>

#include "core/image.hpp"

namespace ferundo {

// Black where the browser's caption has ink (alpha of at least a half: no
// anti-aliasing), CLEAR elsewhere: the page's and the studio's button caption.
Image captionOf(const std::uint8_t* rgba, int width, int height);

}  // namespace ferundo
