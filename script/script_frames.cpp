#include "script/script_frames.hpp"

namespace ferundo {

const FrameInput* ScriptFrames::next() noexcept {
    if (line_ < script_.lines.size() && repeated_ == script_.lines[line_].repeat) {
        ++line_;
        repeated_ = 0;
    }
    if (line_ >= script_.lines.size()) return nullptr;
    if (repeated_++ > 0) return &input_;
    const Script::Line& line = script_.lines[line_];
    input_ = FrameInput{};
    input_.keys = line.keys;
    for (const Script::Action& action : line.actions) {
        switch (action.kind) {
            case Script::Action::Kind::move: pointer_ = action.at; break;
            case Script::Action::Kind::click:
                pointer_ = action.at;
                input_.events.push_back({Event::Kind::press, action.at, action.button});
                break;
            case Script::Action::Kind::wheel: input_.events.push_back({Event::Kind::wheel, pointer_}); break;
            case Script::Action::Kind::quit: input_.events.push_back({Event::Kind::quit}); break;
        }
    }
    input_.mouse_pos = pointer_;
    return &input_;
}

}  // namespace ferundo
