#pragma once

#include <cstdint>

#include "game/frame.hpp"
#include "script/script.hpp"

namespace ferundo {

// A script's frames one after another, each as the frame code takes its
// input. The pointer carries over from line to line, starting at (0, 0).
class ScriptFrames {
public:
    explicit ScriptFrames(const Script& script) : script_(script) {}

    // The next frame's input, or null after the last frame. The caller stops
    // earlier when the game stops running (after a quit). Short of memory,
    // which ends the program, it cannot fail.
    const FrameInput* next() noexcept;

private:
    const Script& script_;
    std::size_t line_ = 0;
    std::uint64_t repeated_ = 0;  // frames of the current line done so far
    Point pointer_{0, 0};
    FrameInput input_;
};

}  // namespace ferundo
