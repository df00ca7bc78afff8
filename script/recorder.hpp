#pragma once

#include <cstdint>
#include <string>

#include "game/frame.hpp"

namespace ferundo {

// Turns the input of frames played live into a replay script: a line a
// frame, identical consecutive lines folded as `N*`, events in their order
// with the pointer positions the frame used.
class ScriptRecorder {
public:
    explicit ScriptRecorder(std::string first_comment);

    void add(const FrameInput& input);
    // The whole script so far, the line still being folded included.
    std::string text() const;
    // The lines no longer being folded since the last call; with `cut`, the
    // folded line too, which then starts afresh (for a stream that cannot be
    // rewritten).
    std::string takeFinished(bool cut);

private:
    void lineOf(const FrameInput& input, std::string& line);
    static std::string folded(const std::string& line, std::uint64_t count);

    std::string finished_;   // complete lines, never to change
    std::size_t taken_ = 0;  // how much of finished_ takeFinished gave out
    std::string pending_;    // the line being folded
    std::uint64_t pending_count_ = 0;
    Point pointer_{0, 0};  // where the script's pointer is
    std::string line_;     // the frame being added, its buffer kept
};

}  // namespace ferundo
