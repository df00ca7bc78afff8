#include "script/recorder.hpp"

#include <charconv>
#include <cstdint>
#include <string_view>

namespace ferundo {

namespace {

void append(std::string& line, std::string_view token) {
    if (!line.empty()) line += ' ';
    line += token;
}

void appendNumber(std::string& line, std::int64_t value) {
    char digits[24];  // a 64-bit number has at most 20 characters
    line += ' ';
    line.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

void append(std::string& line, std::string_view token, Point p) {
    append(line, token);
    appendNumber(line, p.x);
    appendNumber(line, p.y);
}

}  // namespace

ScriptRecorder::ScriptRecorder(std::string first_comment) : finished_("# " + std::move(first_comment) + "\n") {}

// A click moves the script's pointer to itself and a wheel step happens at
// the pointer, so the tokens follow the frame's events in order, moving the
// pointer first where a wheel step needs it, and end at the frame's pointer.
// Written into a buffer kept from frame to frame: a frame like the last one
// costs no allocation.
void ScriptRecorder::lineOf(const FrameInput& input, std::string& line) {
    line.clear();
    if (input.keys.a) append(line, "A");
    if (input.keys.d) append(line, "D");
    if (input.keys.space) append(line, "SPACE");
    for (const Event& event : input.events) {
        switch (event.kind) {
            case Event::Kind::press:
                append(line, "click", event.pos);
                appendNumber(line, event.button);
                pointer_ = event.pos;
                break;
            case Event::Kind::wheel:
                if (event.pos != pointer_) append(line, "move", event.pos);
                append(line, "wheel");
                pointer_ = event.pos;
                break;
            case Event::Kind::quit: append(line, "quit"); break;
        }
    }
    if (input.mouse_pos != pointer_) append(line, "move", input.mouse_pos);
    pointer_ = input.mouse_pos;
    if (line.empty()) line = "idle";
}

std::string ScriptRecorder::folded(const std::string& line, std::uint64_t count) {
    return (count > 1 ? std::to_string(count) + "* " : "") + line + "\n";
}

void ScriptRecorder::add(const FrameInput& input) {
    lineOf(input, line_);
    if (pending_count_ > 0 && line_ == pending_) {
        ++pending_count_;
        return;
    }
    if (pending_count_ > 0) finished_ += folded(pending_, pending_count_);
    pending_.swap(line_);
    pending_count_ = 1;
}

std::string ScriptRecorder::text() const {
    return finished_ + (pending_count_ > 0 ? folded(pending_, pending_count_) : "");
}

std::string ScriptRecorder::takeFinished(bool cut) {
    if (cut && pending_count_ > 0) {
        finished_ += folded(pending_, pending_count_);
        pending_count_ = 0;
    }
    std::string out = finished_.substr(taken_);
    taken_ = finished_.size();
    return out;
}

}  // namespace ferundo
