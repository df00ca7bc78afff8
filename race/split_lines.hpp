#pragma once

#include <optional>
#include <string>

#include "race/run_times.hpp"

namespace ferundo {

// The split feed's lines: what a split timer's server hears of a run, in the
// LiveSplit Server protocol (lines ending CRLF), with game time from frames
// alone: the split timer starts on the start frame, gets the time every
// second of play and at each split, and is reset by a restart. Its own clock
// only fills in between.
class SplitLines {
public:
    // On connecting: game time, not the server's clock, is the run's.
    static std::string hello() { return "initgametime\r\n"; }

    // After each frame the run's clock stepped, with the split it made.
    std::string stepped(const RunClock& clock, const std::optional<Split>& split);
    // A restart: the run so far is dropped.
    std::string reset();

private:
    bool started_ = false;
    bool finished_ = false;
};

}  // namespace ferundo
