#include "desktop/frame_limiter.hpp"

#include <thread>

namespace ferundo {

void FrameLimiter::wait() {
    const Clock::time_point now = Clock::now();
    const Clock::time_point until = pacer_.deadline(now);
    if (now < until) {
        std::this_thread::sleep_until(until);
    }
    pacer_.record(Clock::now());
}

}  // namespace ferundo
