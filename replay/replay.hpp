#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/image.hpp"
#include "game/frame.hpp"
#include "script/script.hpp"
#include "replay/ghost_overlay.hpp"
#include "world/world.hpp"

namespace ferundo::replay {

struct Shot {
    std::uint64_t frame = 0;
    std::string path;
};

// Takes the picture of every frame, in order: a video of the run.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    // The screen after frame `frame` (1 for the first); its `changed` areas
    // are all that may differ from the previous frame's picture.
    virtual void add(std::uint64_t frame, const Screen& screen) = 0;
};

struct Options {
    int level = START_LEVEL;
    std::vector<Shot> shots;
    bool draw_every_frame = false;  // drawing never changes the rules; this is how a test shows it
    FrameSink* video = nullptr;     // given every frame's picture; draws every frame
    std::optional<GhostRun> ghost;  // raced in the shots and the video, never in the CSV
};

// Runs the script's frames through the game's own frame code on an offscreen
// screen, writing one CSV line per frame. `button_font_text` is the button's
// caption as the platform draws it. Returns the frames played, fewer than
// the script's when the game ends first. Throws Failure when a shot cannot
// be written.
std::uint64_t run(const Script& script, const Options& options, const Image& button_font_text, std::ostream& csv);

}  // namespace ferundo::replay
