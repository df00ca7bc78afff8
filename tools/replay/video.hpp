#pragma once

#include <ostream>
#include <string>

#include "core/image.hpp"
#include "script/script.hpp"
#include "tools/replay/replay.hpp"

namespace ferundo::replay {

struct VideoOptions {
    std::string path;  // .mp4 (H.264), .webm (VP9) or .gif, by its extension
    int scale = 1;     // whole multiples, nearest-neighbour, 1 to 4
};

inline constexpr int MAX_VIDEO_SCALE = 4;

// Why OUT's extension names no video this tool makes ("" when it names one).
std::string unknownVideoExtension(const std::string& path);

// Runs the script as run() does, printing the same CSV and shots, and keeps
// the picture of every frame in a video: frame F of the CSV is the video's
// frame F (F / 2 for a GIF, which has every second frame; a WebM leaves out a
// picture like the one before and shows that one longer). The file is written
// beside `video.path` and renamed when whole. Throws Failure for an unknown
// extension, a codec this FFmpeg lacks or a file that cannot be written;
// the first two before any frame runs.
void renderVideo(const Script& script, Options options, const VideoOptions& video, const Image& button_font_text,
                 std::ostream& csv);

}  // namespace ferundo::replay
