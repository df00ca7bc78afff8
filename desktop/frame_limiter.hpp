#pragma once

#include "game/frame_pacer.hpp"

namespace ferundo {

// One frame's wait on `pacer`'s schedule: `now()` reads the clock and
// `sleepUntil(t)` sleeps until t or a little later, as a thread does.
template <class Now, class SleepUntil>
void limitFrame(FramePacer& pacer, Now now, SleepUntil sleepUntil) {
    const Clock::time_point start = now();
    const Clock::time_point until = pacer.deadline(start);
    if (start < until) {
        sleepUntil(until);
    }
    pacer.record(now());
}

// Sleeps, never spins, until the pacer's deadline.
class FrameLimiter {
public:
    void wait();

private:
    FramePacer pacer_;
};

}  // namespace ferundo
