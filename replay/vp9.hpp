#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct AVFrame;
struct vpx_codec_ctx;

namespace ferundo::replay {

// What libvpx said when it refused; whatever the sink throws passes as it is.
struct Vp9Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// VP9 through libvpx itself rather than FFmpeg's wrapper of it, which does
// not offer libvpx's active map: the map tells the encoder which 16 × 16
// blocks a picture changed, and the rest are kept from the picture before,
// not searched again. Most of a frame of this game is the frame before.
class Vp9Encoder {
public:
    // A compressed picture, its time in frames and whether it is a key frame.
    using Sink = std::function<void(const std::uint8_t* data, std::size_t size, std::int64_t pts, bool key)>;

    static constexpr int BLOCK = 16;

    // Throws Vp9Error with libvpx's reason.
    Vp9Encoder(int width, int height, int rate, Sink sink);
    ~Vp9Encoder();
    Vp9Encoder(const Vp9Encoder&) = delete;
    Vp9Encoder& operator=(const Vp9Encoder&) = delete;

    // `picture` is I420 in the studio range. `changed` holds a byte for each
    // block, row by row (blockColumns() a row), non-zero where the picture
    // is not the one before (blocks it lacks count as changed); a key frame
    // is encoded whole whatever it says.
    void encode(const AVFrame& picture, std::int64_t pts, std::vector<std::uint8_t>& changed);
    // Hands over what the encoder still holds.
    void finish();

    int blockColumns() const { return (width_ + BLOCK - 1) / BLOCK; }
    int blockRows() const { return (height_ + BLOCK - 1) / BLOCK; }

private:
    void check(int code, const char* what) const;
    void drain();

    int width_, height_;
    Sink sink_;
    std::unique_ptr<vpx_codec_ctx> codec_;
    bool open_ = false;
};

}  // namespace ferundo::replay
