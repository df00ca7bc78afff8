#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/image.hpp"
#include "script/script.hpp"
#include "world/world.hpp"

namespace ferundo::replay {

struct Shot {
    std::uint64_t frame = 0;
    std::string path;
};

struct Options {
    int level = START_LVL;
    std::vector<Shot> shots;
    bool draw_every_frame = false;  // drawing never changes the rules; this is how a test shows it
};

// Runs the script's frames through the game's own frame code on an offscreen
// screen, writing one CSV line per frame. `button_font_text` is the button's
// caption as the platform draws it. Throws Failure when a shot cannot be written.
void run(const Script& script, const Options& options, const Image& button_font_text, std::ostream& csv);

}  // namespace ferundo::replay
