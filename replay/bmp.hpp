#pragma once

#include <string>

#include "core/image.hpp"

namespace ferundo::replay {

// The image as a 24-bit Windows bitmap, the bytes SDL_SaveBMP writes for a
// surface without alpha, so that shots match whichever front end made them.
std::string bmpOf(const Image& image);

// The temporary file beside `path` that saveWhole and videos write first.
std::string partialOf(const std::string& path);

// Writes `bytes` to `path` through a temporary file beside it, renamed over
// it, so the path never holds half a file. Throws Failure.
void saveWhole(const std::string& path, const std::string& bytes);

// Fails as saveWhole(path, ...) would, before anything is played: makes and
// removes the temporary file beside `path`. Throws Failure.
void checkWritable(const std::string& path);

// saveWhole(path, bmpOf(image)).
inline void saveBmp(const Image& image, const std::string& path) { saveWhole(path, bmpOf(image)); }

}  // namespace ferundo::replay
