#pragma once

#include <stdexcept>
#include <string>

#include "game/frame.hpp"
#include "race/ghost.hpp"
#include "race/ghost_layer.hpp"

namespace ferundo::replay {

// The run a replay's pictures race: its script and its start level.
struct GhostRun {
    std::string script;
    int level = START_LEVEL;
};

// A ghost script that does not read, named by its file.
struct GhostScriptError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The ghost run in the file `bytes` (UTF-8, or UTF-16 with its mark), read
// from `path`: on the start level its first comment names, else on `level`.
// Throws GhostScriptError at a wrong line or text.
GhostRun ghostRun(std::string bytes, const std::string& path, int level);

// A ghost over the replay's pictures, stepped with the live run.
class GhostOverlay {
public:
    // Beside `game`, the replay's, before its first frame.
    GhostOverlay(const GhostRun& run, const Game& game) : ghost_(run.script, run.level), clock_(game) {}

    // After each frame the rules stepped.
    void stepped(const Game& game) {
        clock_.stepped(game);
        ghost_.stepWith(clock_);
    }

    // drawFrame, and the ghost over its picture where it is seen beside
    // the run; `screen.changed` covers where it was and is.
    void draw(Game& game, const FrameInput& input, Screen& screen);

private:
    Ghost ghost_;
    RunClock clock_;  // the replayed run's, which the ghost races
    GhostLayer layer_;
};

}  // namespace ferundo::replay
