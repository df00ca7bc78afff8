#include "replay/bmp.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/failure.hpp"
#include "desktop/os/atomic_file.hpp"
#include "replay/command_line.hpp"

namespace ferundo::replay {

namespace {
// Little-endian, as every field of the format is.
void put(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}
}  // namespace

std::string bmpOf(const Image& image) {
    const auto width = static_cast<std::uint32_t>(image.width());
    const auto height = static_cast<std::uint32_t>(image.height());
    const std::uint32_t row_bytes = (width * 3 + 3) / 4 * 4;
    const std::uint32_t pixel_bytes = row_bytes * height;
    constexpr std::uint32_t HEADERS = 14 + 40;
    std::string out;
    out.reserve(HEADERS + pixel_bytes);
    out += "BM";
    put(out, HEADERS + pixel_bytes, 4);
    put(out, 0, 4);  // reserved
    put(out, HEADERS, 4);
    put(out, 40, 4);  // BITMAPINFOHEADER
    put(out, width, 4);
    put(out, height, 4);  // positive: rows bottom up
    put(out, 1, 2);       // planes
    put(out, 24, 2);      // bits per pixel
    put(out, 0, 4);       // uncompressed
    put(out, pixel_bytes, 4);
    for (int i = 0; i < 4; ++i) put(out, 0, 4);  // resolution and palette: none
    out.resize(HEADERS + pixel_bytes, '\0');
    char* at = out.data() + HEADERS;
    for (int y = image.height() - 1; y >= 0; --y, at += row_bytes) {
        const std::uint32_t* row = image.row(y);
        for (std::size_t x = 0; x < width; ++x) {  // blue, green, red
            at[3 * x] = static_cast<char>(row[x] & 0xFF);
            at[3 * x + 1] = static_cast<char>(row[x] >> 8 & 0xFF);
            at[3 * x + 2] = static_cast<char>(row[x] >> 16 & 0xFF);
        }
    }
    return out;
}

std::string partialOf(const std::string& path) { return path + ".partial"; }

void checkWritable(const std::string& path) { ferundo::checkWritable(pathOf(path)); }

// Flushed to the disk before the rename, as the game's own files are; a shot
// into a folder that is not there is refused rather than made.
void saveWhole(const std::string& path, const std::string& bytes) { saveFileWhole(pathOf(path), bytes, false); }

}  // namespace ferundo::replay
