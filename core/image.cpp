/*
 * Creates, moves, copies, fills and draws pictures of 32-bit pixels. Pixels are reached through
 * base_ and pitch_, so images with their own buffer and views on foreign memory share the same
 * code. The clip rectangle is kept within the bounds, which lets draw write whole rows without
 * checking each pixel.
 */
#include "core/image.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace ferundo {

// Negative sizes become 0. The initializers rely on the order of the members' declaration: owned_
// before base_, and the sizes before pitch_ and clip_, which read them.
Image::Image(int width, int height)
    : owned_(static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0))),
      base_(reinterpret_cast<std::byte*>(owned_.data())),
      width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pitch_(static_cast<std::ptrdiff_t>(width_) * 4),
      clip_(bounds()) {}

// owned_ stays empty, so destroying a view leaves the caller's memory alone.
Image Image::view(void* pixels, int width, int height, std::ptrdiff_t pitch) {
    Image image;
    image.base_ = static_cast<std::byte*>(pixels);
    image.width_ = width;
    image.height_ = height;
    image.pitch_ = pitch;
    image.clip_ = image.bounds();
    return image;
}

// A vector's buffer stays put when the vector moves, so `base_` stays valid.
Image::Image(Image&& other) noexcept { *this = std::move(other); }

Image& Image::operator=(Image&& other) noexcept {
    owned_ = std::move(other.owned_);
    base_ = std::exchange(other.base_, nullptr);
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
    pitch_ = std::exchange(other.pitch_, 0);
    clip_ = std::exchange(other.clip_, {});
    transparent_ = other.transparent_;
    return *this;
}

Image Image::clone() const {
    Image copy(width_, height_);
    for (int y = 0; y < height_; ++y) {
        // Row by row, since a view's pitch may exceed width * 4 while the copy's rows are packed.
        // The copy's clip stays at its full bounds.
        std::memcpy(copy.row(y), row(y), static_cast<std::size_t>(width_) * 4);
    }
    copy.transparent_ = transparent_;
    return copy;
}

void Image::fill(Color color, const Rect& area) {
    const Rect inside = intersection(area, bounds());
    if (inside.empty()) return;
    // A plain loop over every pixel writes at well under memcpy's speed: so
    // one row is filled and copied to the others by the C library's memcpy.
    const auto x = static_cast<std::size_t>(inside.x);
    const int top = static_cast<int>(inside.y);
    std::uint32_t* first = row(top) + x;
    std::fill_n(first, inside.width, pixelOf(color));
    const std::size_t bytes = static_cast<std::size_t>(inside.width) * 4;
    for (int y = top + 1; y < top + inside.height; ++y) {
        std::memcpy(row(y) + x, first, bytes);
    }
}

void Image::clipTo(const Rect& area) { clip_ = intersection(area, bounds()); }

void Image::draw(const Image& source, Point at) {
    // Within the clip rectangle both corners fit an int.
    const Rect inside = intersection({at.x, at.y, source.width(), source.height()}, clip_);
    if (inside.empty()) return;
    const int left = static_cast<int>(inside.x);
    const int top = static_cast<int>(inside.y);
    // Skips what the clip cuts off at the left and top: with at.x = -3 and a clip starting at 0,
    // inside.x is 0 and copying starts at source column 3.
    const int from_x = static_cast<int>(inside.x - at.x);
    const int from_y = static_cast<int>(inside.y - at.y);
    for (int y = 0; y < inside.height; ++y) {
        const std::uint32_t* in = source.row(from_y + y) + from_x;
        std::uint32_t* out = row(top + y) + left;
        if (!source.transparent()) {
            std::memcpy(out, in, static_cast<std::size_t>(inside.width) * 4);
            continue;
        }
        for (int x = 0; x < inside.width; ++x) {
            if (in[x] != CLEAR) out[x] = in[x];
        }
    }
}

}  // namespace ferundo
