#pragma once

#include <array>
#include <chrono>
#include <cstddef>

#include "app/game.hpp"

namespace ferundo {

using Clock = std::chrono::steady_clock;

// When each frame may end, so that frames come one period apart on average
// and never more than FPS of them fall within any one second. A late frame
// moves the schedule rather than being followed by a burst of catch-up frames.
class FramePacer {
public:
    static constexpr Clock::duration PERIOD = std::chrono::nanoseconds(std::chrono::seconds(1)) / FPS;

    // The time the frame finished at `now` should wait for.
    Clock::time_point deadline(Clock::time_point now);
    // The time the wait actually ended.
    void record(Clock::time_point ended);

private:
    bool started_ = false;
    Clock::time_point last_deadline_{};
    std::array<Clock::time_point, FPS> ends_{};  // the last FPS frame ends, oldest at `oldest_`
    std::size_t recorded_ = 0;
    std::size_t oldest_ = 0;
};

// Sleeps, never spins, until the pacer's deadline.
class FrameLimiter {
public:
    void wait();

private:
    FramePacer pacer_;
};

}  // namespace ferundo
