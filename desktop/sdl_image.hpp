#pragma once

#include <SDL.h>

#include <memory>

#include "core/image.hpp"

namespace ferundo {

struct FreeSurface {
    void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, FreeSurface>;

// SDL's rectangle for one of ours that lies within an image, so that its
// corner fits an int.
inline SDL_Rect sdlRect(const Rect& inside) {
    return {static_cast<int>(inside.x), static_cast<int>(inside.y), inside.width, inside.height};
}

// An SDL surface over the image's own pixels, for blitting and saving.
SurfacePtr surfaceOf(Image& image);

// A copy of an SDL surface as one of our images; a colour-keyed surface (a
// rendered caption) gets a transparent background. Throws Failure.
Image imageOf(SDL_Surface* surface);

}  // namespace ferundo
