#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/rect.hpp"
#include "world/player.hpp"

namespace ferundo {

// A replay script: what each frame's input was, line by line.
struct Script {
    // What one line does, in the order written.
    struct Action {
        enum class Kind { move, click, wheel, quit };
        Kind kind;
        Point at{};      // move and click
        int button = 1;  // click
    };

    // One line: `repeat` identical frames.
    struct Line {
        std::uint64_t repeat = 1;
        Keys keys;
        std::vector<Action> actions;
        bool quits() const;
    };

    std::vector<Line> lines;
    // Frames that run: a quit ends the run after its first frame.
    std::uint64_t frames() const;
};

struct ScriptError : std::runtime_error {
    ScriptError(std::size_t line_, const std::string& message)
        : std::runtime_error("line " + std::to_string(line_) + ": " + message), line(line_) {}
    std::size_t line;
};

// A script's lines one at a time, for a script too long to keep parsed. A
// UTF-8 byte order mark at its start is no part of it (editors on Windows
// write one), and CRLF line ends read as LF.
class ScriptReader {
public:
    explicit ScriptReader(std::string_view text);
    // The next line that holds a frame, or nothing after the last; throws
    // ScriptError at a wrong line.
    std::optional<Script::Line> next();

private:
    std::string_view rest_;
    std::size_t number_ = 0;
    std::uint64_t total_ = 0;  // frames so far
};

// Reads a whole script; throws ScriptError at the first wrong line.
Script parseScript(std::string_view text);

// Reads a whole script without keeping it and counts its frames as
// Script::frames() does; throws ScriptError at the first wrong line.
std::uint64_t countFrames(std::string_view text);

}  // namespace ferundo
