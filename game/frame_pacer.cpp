#include "game/frame_pacer.hpp"

#include <algorithm>

namespace ferundo {

Clock::time_point FramePacer::deadline(Clock::time_point now) {
    const Clock::time_point next = started_ ? last_deadline_ + PERIOD : now;
    started_ = true;
    last_deadline_ = std::max(next, now);
    return last_deadline_;
}

void FramePacer::record(Clock::time_point ended) {
    if (ended > last_deadline_ + LATE) last_deadline_ = ended;
}

Clock::duration AnimationPacer::usualInterval() const {
    const std::size_t seen = std::min(wakes_, intervals_.size());
    std::array<Clock::duration, 9> sorted = intervals_;
    std::sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(seen));
    return sorted[seen / 2];  // the median: one long interval does not move it
}

int AnimationPacer::due(Clock::time_point now) {
    if (!started_) {
        started_ = true;
        next_ = now;
    } else {
        const Clock::duration interval = now - last_wake_;
        Clock::duration late_after = SLOWEST_DISPLAY;
        if (wakes_ >= 3) late_after = std::min(late_after, usualInterval() * 3 / 2);
        intervals_[wakes_ % intervals_.size()] = interval;
        ++wakes_;
        if (interval > late_after && now > next_ + FramePacer::LATE) next_ = now;
    }
    last_wake_ = now;
    first_due_ = next_;
    int frames = 0;
    // Due times stay a PERIOD apart whatever the wake-ups' jitter: the bound
    // of FPS a second holds on them without ever holding a frame back.
    for (; next_ <= now; next_ += FramePacer::PERIOD) ++frames;
    return frames;
}

}  // namespace ferundo
