#pragma once

#include <cstdint>
#include <optional>

#include "game/frame.hpp"
#include "script/script.hpp"

namespace ferundo {

// A script's frames one after another, each as the frame code takes its
// input. The pointer carries over from line to line, starting at (0, 0).
class ScriptFrames {
public:
    explicit ScriptFrames(const Script& script) noexcept : script_(&script) { line_ = advance(); }
    // Parses each line only when its frames come, for a script too long to
    // keep parsed; the text must outlive this and have read whole before
    // (countFrames), so no line fails here.
    explicit ScriptFrames(ScriptReader reader) noexcept : reader_(reader) { line_ = advance(); }

    // The next frame's input, or null after the last frame. The caller stops
    // earlier when the game stops running (after a quit). Short of memory,
    // which ends the program, it cannot fail.
    const FrameInput* next() noexcept;

private:
    const Script::Line* advance() noexcept;

    const Script* script_ = nullptr;
    std::size_t index_ = 0;  // of the next line of script_
    std::optional<ScriptReader> reader_;
    std::optional<Script::Line> streamed_;  // the line read last from reader_
    const Script::Line* line_ = nullptr;    // the current line, null after the last
    std::uint64_t repeated_ = 0;            // frames of the current line done so far
    Point pointer_{0, 0};
    FrameInput input_;
};

}  // namespace ferundo
