#pragma once

#include <memory>

#include "game/frame_pacer.hpp"

namespace ferundo {

// Sleeps with sleepFor until now() reads `until` or later, sleeping on for
// the rest after a sleep that ended early; returns the time it ended.
template <typename Now, typename SleepFor>
Clock::time_point sleepUntil(Clock::time_point until, Now now, SleepFor sleepFor) {
    Clock::time_point at = now();
    for (; at < until; at = now()) sleepFor(until - at);
    return at;
}

// One frame's wait on `pacer`'s schedule: `now()` reads the clock and
// `sleep(t)` sleeps until t or a little later, as a thread does.
template <class Now, class Sleep>
void limitFrame(FramePacer& pacer, Now now, Sleep sleep) {
    const Clock::time_point start = now();
    const Clock::time_point until = pacer.deadline(start);
    if (start < until) {
        sleep(until);
    }
    pacer.record(now());
}

// Sleeps, never spins, until the pacer's deadline, and never wakes before
// it: a wake-up early by a fraction of a millisecond would let one frame
// too many into a second.
class FrameLimiter {
public:
    FrameLimiter();
    ~FrameLimiter();
    FrameLimiter(const FrameLimiter&) = delete;
    FrameLimiter& operator=(const FrameLimiter&) = delete;

    void wait();

private:
    // How the platform sleeps for a while: Windows' timers have their own.
    class Sleeper;

    FramePacer pacer_;
    std::unique_ptr<Sleeper> sleeper_;
};

}  // namespace ferundo
