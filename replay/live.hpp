#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "core/image.hpp"
#include "desktop/race/split_feed.hpp"
#include "replay/replay.hpp"
#include "script/script.hpp"

namespace ferundo::replay {

// Plays the script in the game's window at the game's pace, writing the CSV
// and the shots as run() does; the window's own mouse and keys play no part.
// Closing the window, or a signal a StopSignals made without a file notes,
// ends it after the current frame. Returns the frames played.
// With a split timer's server, it is fed the script's run as it plays.
std::uint64_t watch(const Script& script, const Options& options, const Image& button_font_text, std::ostream& csv,
                    const std::optional<ServerAddress>& splits_server);

// Plays live in the game's window, as ferundo does (the on-screen timer, the ghost, bests,
// restarts), and keeps the run as a script in `out` ("-": standard output,
// and then no CSV or restart), rewritten whole at least once a second so that
// what is on disk is always a whole script. Each restart begins a new run in
// a file of its own: runFileName(out, 2), 3 …; the CSV's frames count from 1
// again with each.
void record(const std::string& out, int level, const Image& button_font_text, std::ostream* csv,
            const std::optional<ServerAddress>& splits_server, bool force);

}  // namespace ferundo::replay
