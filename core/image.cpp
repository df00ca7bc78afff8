#include "core/image.hpp"

#include <algorithm>
#include <cstring>

#include "core/failure.hpp"

namespace ferundo {

namespace {
SDL_Surface* checked(SDL_Surface* surface) {
    if (surface == nullptr) {
        throw Failure("cannot create an image", SDL_GetError());
    }
    return surface;
}
}  // namespace

// SDL zero-fills new surfaces, and zero is black in a format without alpha.
Image::Image(int width, int height)
    : Image(checked(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGB888)), true) {}

Image::Image(SDL_Surface* owned) : Image(checked(owned), true) {}

Image::Image(SDL_Surface* surface, bool owned) : surface_(surface, Free{owned}) {}

Image Image::borrow(SDL_Surface* surface) { return Image(checked(surface), false); }

void Image::fill(Color color, const Rect& area) {
    const Rect inside = intersection(area, bounds());
    if (inside.empty()) return;
    const Uint32 value = SDL_MapRGB(surface_->format, color.red, color.green, color.blue);
    if (surface_->format->BytesPerPixel != 4) {
        const SDL_Rect rect = sdlRect(inside);
        SDL_FillRect(surface(), &rect, value);
        return;
    }
    // SDL's fill, and a plain loop too, write at well under memcpy's speed:
    // so one row is filled and copied to the others by the C library's memcpy.
    const auto x = static_cast<std::size_t>(inside.x);
    const int top = static_cast<int>(inside.y);
    std::uint32_t* first = row(top) + x;
    std::fill_n(first, inside.width, value);
    const std::size_t bytes = static_cast<std::size_t>(inside.width) * 4;
    for (int y = top + 1; y < top + inside.height; ++y) {
        std::memcpy(row(y) + x, first, bytes);
    }
}

void Image::clipTo(const Rect& area) {
    const Rect inside = intersection(area, bounds());
    const SDL_Rect clip = sdlRect(inside);
    SDL_SetClipRect(surface(), &clip);
}

void Image::unclip() { SDL_SetClipRect(surface(), nullptr); }

Color Image::pixel(int x, int y) const {
    const auto* format = surface_->format;
    const auto* bytes = static_cast<const std::uint8_t*>(surface_->pixels) +
                        static_cast<std::ptrdiff_t>(y) * surface_->pitch + x * format->BytesPerPixel;
    std::uint32_t value = 0;
    switch (format->BytesPerPixel) {
        case 1: value = *bytes; break;
        case 2: value = *reinterpret_cast<const std::uint16_t*>(bytes); break;
        case 4: value = *reinterpret_cast<const std::uint32_t*>(bytes); break;
        default: value = static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16); break;
    }
    Color color;
    SDL_GetRGB(value, format, &color.red, &color.green, &color.blue);
    return color;
}

void Image::draw(const Image& source, Point at) {
    // Anything wholly outside is skipped here, so the rest fits SDL's int rectangle.
    if (at.x >= width() || at.y >= height() || at.x + source.width() <= 0 || at.y + source.height() <= 0) {
        return;
    }
    SDL_Rect target{static_cast<int>(at.x), static_cast<int>(at.y), source.width(), source.height()};
    SDL_BlitSurface(source.surface(), nullptr, surface(), &target);
}

}  // namespace ferundo
