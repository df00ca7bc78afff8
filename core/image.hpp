#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/color.hpp"
#include "core/rect.hpp"

namespace ferundo {

// A pixel is 0x00RRGGBB in a 32-bit word, the layout of a window surface on
// the desktop, so the game can draw straight into one.
constexpr std::uint32_t pixelOf(Color c) {
    return std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | std::uint32_t{c.blue};
}
constexpr Color colorOf(std::uint32_t pixel) {
    return {static_cast<std::uint8_t>(pixel >> 16), static_cast<std::uint8_t>(pixel >> 8),
            static_cast<std::uint8_t>(pixel)};
}

// A picture of 32-bit pixels: either its own (new images are black) or a view
// on memory someone else owns, such as a window's surface.
class Image {
public:
    // Marks a pixel of a picture with a transparent background (a caption):
    // drawing leaves the target's pixel there.
    static constexpr std::uint32_t CLEAR = 0xFF000000u;

    Image(int width, int height);
    // `pixels` must outlive the image and hold `height` rows of `pitch` bytes.
    static Image view(void* pixels, int width, int height, std::ptrdiff_t pitch);

    Image(Image&& other) noexcept;
    Image& operator=(Image&& other) noexcept;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    ~Image() = default;
    // An image of its own with the same pixels.
    Image clone() const;

    int width() const { return width_; }
    int height() const { return height_; }
    std::ptrdiff_t pitch() const { return pitch_; }
    Rect bounds() const { return {0, 0, width_, height_}; }

    void fill(Color color) { fill(color, bounds()); }
    // Fills `area` clipped to the image (the clip rectangle plays no part).
    void fill(Color color, const Rect& area);
    // Limits later drawing to `area` (clipped to the image), until unclip().
    void clipTo(const Rect& area);
    void unclip() { clip_ = bounds(); }
    Color pixel(int x, int y) const { return colorOf(row(y)[x]); }
    // Copies `source` with its top-left corner at `at`, within the clip
    // rectangle; CLEAR pixels of a source with a transparent background are skipped.
    void draw(const Image& source, Point at);

    // Whether CLEAR pixels are to be skipped when this image is drawn.
    bool transparent() const { return transparent_; }
    void setTransparent(bool transparent) { transparent_ = transparent; }

    std::uint32_t* row(int y) { return reinterpret_cast<std::uint32_t*>(base_ + y * pitch_); }
    const std::uint32_t* row(int y) const { return reinterpret_cast<const std::uint32_t*>(base_ + y * pitch_); }

private:
    Image() = default;

    std::vector<std::uint32_t> owned_;
    std::byte* base_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    std::ptrdiff_t pitch_ = 0;
    Rect clip_;
    bool transparent_ = false;
};

}  // namespace ferundo
