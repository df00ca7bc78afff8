#include "script/recorder.hpp"

namespace ferundo {

namespace {
std::string at(Point p) { return std::to_string(p.x) + " " + std::to_string(p.y); }
}  // namespace

ScriptRecorder::ScriptRecorder(std::string first_comment) : finished_("# " + std::move(first_comment) + "\n") {}

// A click moves the script's pointer to itself and a wheel step happens at
// the pointer, so the tokens follow the frame's events in order, moving the
// pointer first where a wheel step needs it, and end at the frame's pointer.
std::string ScriptRecorder::lineOf(const FrameInput& input) {
    std::string line;
    const auto token = [&](const std::string& t) { line += (line.empty() ? "" : " ") + t; };
    if (input.keys.a) token("A");
    if (input.keys.d) token("D");
    if (input.keys.space) token("SPACE");
    for (const Event& event : input.events) {
        switch (event.kind) {
            case Event::Kind::press:
                token("click " + at(event.pos) + " " + std::to_string(event.button));
                pointer_ = event.pos;
                break;
            case Event::Kind::wheel:
                if (event.pos != pointer_) token("move " + at(event.pos));
                token("wheel");
                pointer_ = event.pos;
                break;
            case Event::Kind::quit: token("quit"); break;
        }
    }
    if (input.mouse_pos != pointer_) token("move " + at(input.mouse_pos));
    pointer_ = input.mouse_pos;
    return line.empty() ? "idle" : line;
}

std::string ScriptRecorder::folded(const std::string& line, std::uint64_t count) {
    return (count > 1 ? std::to_string(count) + "* " : "") + line + "\n";
}

void ScriptRecorder::add(const FrameInput& input) {
    std::string line = lineOf(input);
    if (pending_count_ > 0 && line == pending_) {
        ++pending_count_;
        return;
    }
    if (pending_count_ > 0) finished_ += folded(pending_, pending_count_);
    pending_ = std::move(line);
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
