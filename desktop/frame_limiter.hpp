#pragma once

#include "game/frame_pacer.hpp"

namespace ferundo {

// Sleeps, never spins, until the pacer's deadline.
class FrameLimiter {
public:
    void wait();

private:
    FramePacer pacer_;
};

}  // namespace ferundo
