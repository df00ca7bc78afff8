#pragma once

#include <optional>
#include <string>

#include "race/run_times.hpp"

namespace ferundo {

// The split feed's lines: what a split timer's server hears of a run, in LiveSplit's text protocol
// (lines ending CRLF), with game time from frames alone: the timer starts on
// the start frame with its own game-time clock paused for good, gets the time
// every second of play and at each split, and is reset by a restart and when
// the game ends. Between updates the timer's game time stands still rather
// than run on a clock of its own and jump back at the next one.
class SplitLines {
public:
    // What a timer that has just connected hears: a reset (whatever an
    // earlier game left running is no attempt of this one), each level
    // split's name, and the run so far, so that a timer started or restarted
    // mid-run catches up.
    static std::string greeting(const RunClock& clock);

    // After each frame the run's clock stepped, with the split it made.
    std::string stepped(const RunClock& clock, const std::optional<Split>& split);
    // A restart, or the game's end: the run so far is dropped.
    std::string reset();

private:
    bool started_ = false;
    bool finished_ = false;
};

}  // namespace ferundo
