#include "desktop/frame_limiter.hpp"

#include <thread>

namespace ferundo {

void FrameLimiter::wait() {
    limitFrame(pacer_, Clock::now, [](Clock::time_point until) { std::this_thread::sleep_until(until); });
}

}  // namespace ferundo
