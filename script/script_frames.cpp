/*
 * Plays a script as one FrameInput a frame, from a parsed Script or a ScriptReader. next() builds
 * input_ on a line's first frame and returns the same object for its repeats, so a later line
 * overwrites it. The pointer carries over between lines.
 */
#include "script/script_frames.hpp"

namespace ferundo {

// As noexcept lets no ScriptError out, a wrong line in reader_ ends the program; streamed text has
// to be read through beforehand.
const Script::Line* ScriptFrames::advance() noexcept {
    if (script_ != nullptr) return index_ < script_->lines.size() ? &script_->lines[index_++] : nullptr;
    streamed_ = reader_->next();
    return streamed_ ? &*streamed_ : nullptr;
}

const FrameInput* ScriptFrames::next() noexcept {
    if (line_ != nullptr && repeated_ == line_->repeat) {
        line_ = advance();
        repeated_ = 0;
    }
    if (line_ == nullptr) return nullptr;
    if (repeated_++ > 0) return &input_;
    input_ = FrameInput{};
    input_.keys = line_->keys;
    for (const Script::Action& action : line_->actions) {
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
    // Set last: click 3 4 move 7 8 presses at 3,4 and ends at 7,8.
    input_.mouse_pos = pointer_;
    return &input_;
}

}  // namespace ferundo
