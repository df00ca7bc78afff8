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

}  // namespace ferundo
