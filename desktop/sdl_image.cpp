/*
 * Converts between the game's images and SDL surfaces: surfaceOf shares the pixels, while imageOf
 * copies them, by palette index for paletted 8-bit surfaces and through a 32-bit conversion for
 * others.
 */
#include "desktop/sdl_image.hpp"

#include <cstring>

#include "core/failure.hpp"

namespace ferundo {

// The surface does not own the pixels, so the image must outlive it and keep its buffer.
SurfacePtr surfaceOf(Image& image) {
    SurfacePtr surface(SDL_CreateRGBSurfaceWithFormatFrom(image.row(0), image.width(), image.height(), 32,
                                                          static_cast<int>(image.pitch()), SDL_PIXELFORMAT_RGB888));
    if (!surface) throw Failure("cannot wrap an image", SDL_GetError());
    return surface;
}

Image imageOf(SDL_Surface* surface) {
    // A null surface is taken as the failed result of an SDL call just made, whose error is still
    // set.
    if (surface == nullptr) throw Failure("cannot read an image", SDL_GetError());
    Image image(surface->w, surface->h);
    Uint32 key = 0;
    const bool keyed = SDL_GetColorKey(surface, &key) == 0;
    if (surface->format->BytesPerPixel == 1 && surface->format->palette != nullptr) {
        // Read the indices themselves: the key's colour may equal the ink's.
        const SDL_Palette& palette = *surface->format->palette;
        for (int y = 0; y < surface->h; ++y) {
            const auto* in =
                static_cast<const Uint8*>(surface->pixels) + static_cast<std::ptrdiff_t>(y) * surface->pitch;
            std::uint32_t* out = image.row(y);
            for (int x = 0; x < surface->w; ++x) {
                // An index beyond the palette falls back to its first colour.
                const SDL_Color c = palette.colors[in[x] < palette.ncolors ? in[x] : 0];
                out[x] = keyed && in[x] == key ? Image::CLEAR : pixelOf({c.r, c.g, c.b});
            }
        }
        image.setTransparent(keyed);
        return image;
    }
    const SurfacePtr converted(SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGB888, 0));
    if (!converted) throw Failure("cannot convert an image", SDL_GetError());
    for (int y = 0; y < surface->h; ++y) {
        // The pitch is in bytes, the pointer in four-byte pixels.
        const auto* in = static_cast<const std::uint32_t*>(converted->pixels) + y * (converted->pitch / 4);
        std::uint32_t* out = image.row(y);
        // Clears the byte that RGB888 leaves unused.
        for (int x = 0; x < surface->w; ++x) out[x] = in[x] & 0x00FFFFFFu;
    }
    return image;
}

}  // namespace ferundo
