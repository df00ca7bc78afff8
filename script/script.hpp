#pragma once

#include <cstdint>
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

// Reads a whole script; throws ScriptError at the first wrong line.
Script parseScript(std::string_view text);

}  // namespace ferundo
