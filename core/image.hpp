#pragma once

#include <SDL_surface.h>

#include <cstdint>
#include <memory>

#include "core/color.hpp"
#include "core/rect.hpp"

namespace ferundo {

// SDL's rectangle for one of ours that lies within an image, so that its
// corner fits an int.
inline SDL_Rect sdlRect(const Rect& inside) {
    return {static_cast<int>(inside.x), static_cast<int>(inside.y), inside.width, inside.height};
}

// A picture of pixels, held in an SDL surface. New images are black.
class Image {
public:
    Image(int width, int height);
    // Takes ownership of a surface made elsewhere (a rendered caption, say).
    explicit Image(SDL_Surface* owned);
    // Wraps a surface that someone else frees, such as the window's own.
    static Image borrow(SDL_Surface* surface);

    int width() const { return surface_->w; }
    int height() const { return surface_->h; }
    SDL_Surface* surface() const { return surface_.get(); }

    void fill(Color color) { fill(color, bounds()); }
    void fill(Color color, const Rect& area);
    Rect bounds() const { return {0, 0, width(), height()}; }
    // Limits later drawing to `area` (clipped to the image), until unclip().
    void clipTo(const Rect& area);
    void unclip();
    Color pixel(int x, int y) const;
    // Copies `source` with its top-left corner at `at`, clipped to this image.
    void draw(const Image& source, Point at);

    // Rows of a 32-bit image, for code that works on whole frames.
    std::uint32_t* row(int y) {
        return reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface_->pixels) +
                                                static_cast<std::ptrdiff_t>(y) * surface_->pitch);
    }
    const std::uint32_t* row(int y) const { return const_cast<Image*>(this)->row(y); }

private:
    struct Free {
        bool owned = true;
        void operator()(SDL_Surface* s) const {
            if (owned) SDL_FreeSurface(s);
        }
    };
    Image(SDL_Surface* surface, bool owned);
    std::unique_ptr<SDL_Surface, Free> surface_;
};

}  // namespace ferundo
