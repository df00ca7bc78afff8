#pragma once

#include <ostream>
#include <string>

#include "core/image.hpp"
#include "tools/replay/replay.hpp"
#include "script/script.hpp"

namespace ferundo::replay {

// Plays the script in the game's window at the game's pace, writing the CSV
// and the shots as run() does; the window's own mouse and keys play no part.
// Closing the window ends it after the current frame.
void watch(const Script& script, const Options& options, const Image& button_font_text, std::ostream& csv);

// Plays live in the game's window, as ferundo does, and keeps the run as a
// script in `out` ("-": standard output, and then no CSV), rewritten whole
// at least once a second so that what is on disk is always a whole script.
void record(const std::string& out, int level, const Image& button_font_text, std::ostream* csv);

}  // namespace ferundo::replay
