#pragma once

#include <chrono>
#include <thread>

namespace ferundo::testing {

// The bound of every wait on a condition: far above what a loaded machine
// needs, so that a test fails only when the condition never comes.
inline constexpr std::chrono::milliseconds PATIENCE = std::chrono::minutes(1);

// Whether `done` holds, asked every `step` until it does or `bound` passes.
template <typename Condition>
bool waitUntil(Condition&& done, std::chrono::milliseconds bound = PATIENCE,
               std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

}  // namespace ferundo::testing
