#pragma once

#include <string>

#include "core/image.hpp"

namespace ferundo::replay {

// The image as a 24-bit Windows bitmap, the bytes SDL_SaveBMP writes for a
// surface without alpha, so that shots match whichever front end made them.
std::string bmpOf(const Image& image);

// Writes bmpOf(image) to `path` through a temporary file beside it, so the
// path never holds half a picture. Throws Failure.
void saveBmp(const Image& image, const std::string& path);

}  // namespace ferundo::replay
