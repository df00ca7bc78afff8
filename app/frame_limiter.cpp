/*
 * Decides when each frame may end and sleeps until then. wait() asks deadline() first and then
 * hands the real wake-up time to record(), which later deadlines build on.
 */
#include "app/frame_limiter.hpp"

#include <algorithm>
#include <thread>

namespace ferundo {

Clock::time_point FramePacer::deadline(Clock::time_point now) {
    Clock::time_point next = started_ ? last_deadline_ + PERIOD : now;
    started_ = true;
    // Once the ring is full, `oldest_` is the end FPS frames back, so this frame ends at least one
    // second after it.
    if (recorded_ == ends_.size()) {
        next = std::max(next, ends_[oldest_] + std::chrono::seconds(1));
    }
    last_deadline_ = std::max(next, now);  // a late frame starts a new schedule
    return next;
}

void FramePacer::record(Clock::time_point ended) {
    if (recorded_ < ends_.size()) {
        ends_[recorded_++] = ended;
        return;
    }
    ends_[oldest_] = ended;
    oldest_ = (oldest_ + 1) % ends_.size();
}

void FrameLimiter::wait() {
    const Clock::time_point now = Clock::now();
    const Clock::time_point until = pacer_.deadline(now);
    if (now < until) {
        std::this_thread::sleep_until(until);
    }
    pacer_.record(Clock::now());
}

}  // namespace ferundo
