#pragma once

#include <chrono>

#include "game/game.hpp"

namespace ferundo {

using Clock = std::chrono::steady_clock;

// When each frame may end, so that frames come one period apart on average
// and never more than FPS of them fall within any one second.
class FramePacer {
public:
    // A tenth of a percent over 1/FPS: the margin by which a wake-up up to
    // LATE late, followed by prompt ones, still keeps any FPS + 1 frame ends
    // more than a second apart.
    static constexpr Clock::duration PERIOD = std::chrono::microseconds(1'000'000 / FPS + 10);
    // A frame later than this moves the schedule to it, rather than being
    // followed by short periods or a burst of catch-up frames.
    static constexpr Clock::duration LATE = std::chrono::microseconds(500);

    // The time the frame finished at `now` should wait for.
    Clock::time_point deadline(Clock::time_point now);
    // The time the wait actually ended.
    void record(Clock::time_point ended);

private:
    bool started_ = false;
    Clock::time_point last_deadline_{};
};

}  // namespace ferundo
