#pragma once

#include <optional>
#include <string>

#include "game/game.hpp"
#include "race/run_times.hpp"
#include "script/script_frames.hpp"

namespace ferundo {

// A recorded run raced beside a live one: a game of its own, stepped by the
// rules with its script's input alone, never drawn by the core and never
// touching the live world. Its start frame is lined up with the live run's.
class Ghost {
public:
    // Throws ScriptError for a script that does not read. A script that
    // never starts play gives a ghost that has ended.
    Ghost(std::string script, int level);
    Ghost(const Ghost&) = delete;
    Ghost& operator=(const Ghost&) = delete;

    // One frame of the live run; call it first on the live run's start frame.
    void step();
    // After each frame of the live run, whose clock `live` has just stepped:
    // the ghost's frames run from the live run's start frame on.
    void stepWith(const RunClock& live) {
        if (live.started()) step();
    }
    // Whether it is seen beside the live `game`: once the live run has
    // started, in play, on the player's level. One that has ended stays
    // where it was.
    bool seenBeside(const Game& game, const RunClock& live) const {
        return live.started() && game.stage == Stage::game && level() == game.world.lvl;
    }

    // Where the ghost's square is, in the unturned world, and on which level.
    const Rect& player() const { return game_.world.player->rect; }
    int level() const { return game_.world.lvl; }
    // Whether its script has run out: it then stays where it was.
    bool ended() const { return ended_; }

private:
    bool advance();

    std::string script_;  // the text its frames are read from, a line at a time
    Game game_;
    std::optional<ScriptFrames> frames_;
    bool start_pending_ = false;  // the start frame was stepped to find it
    bool ended_ = false;
};

}  // namespace ferundo
