#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/image.hpp"
#include "script/script.hpp"
#include "replay/replay.hpp"

namespace ferundo::replay {

struct VideoOptions {
    std::string path;  // .mp4 (H.264), .webm (VP9) or .gif, by its extension
    int scale = 1;     // whole multiples, nearest-neighbour, 1 to 4
};

inline constexpr int MAX_VIDEO_SCALE = 4;

// A grid over the video's picture, `columns` cells a row, each `width` by
// `height` of its pixels. Marks (sets to 1) every cell that the screen's
// area `x`, `y`, `w` × `h` covers once enlarged `scale` times: only those are
// converted and encoded again.
struct CellGrid {
    int columns, width, height;
    void mark(std::vector<std::uint8_t>& cells, int x, int y, int w, int h, int scale) const;
};

// Why OUT's extension names no video this tool makes ("" when it names one).
std::string unknownVideoExtension(const std::string& path);

// Runs the script as run() does, printing the same CSV and shots, and keeps
// the picture of every frame in a video: frame F of the CSV is the video's
// frame F (F / 2 for a GIF, which has every second frame; a WebM leaves out a
// picture like the one before and shows that one longer). The file is written
// beside `video.path` and renamed when whole. Throws Failure for an unknown
// extension, a codec this FFmpeg lacks or a file that cannot be written;
// the first two before any frame runs. Returns the frames played, as run() does.
std::uint64_t renderVideo(const Script& script, Options options, const VideoOptions& video,
                          const Image& button_font_text, std::ostream& csv);

}  // namespace ferundo::replay
