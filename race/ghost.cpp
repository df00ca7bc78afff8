#include "race/ghost.hpp"

#include "game/frame.hpp"
#include "script/script.hpp"

namespace ferundo {

namespace {
const Image& noCaption() {
    static const Image image(1, 1);
    return image;
}
}  // namespace

Ghost::Ghost(std::string script, int level) : script_(std::move(script)), game_(noCaption(), level) {
    countFrames(script_);  // a wrong line throws here, never while racing
    frames_.emplace(ScriptReader(script_));
    // The ghost's menu frames pass before the race: its start frame is the
    // live run's start frame.
    while (game_.stage == Stage::menu) {
        if (!advance()) return;
    }
    start_pending_ = true;
}

bool Ghost::advance() {
    const FrameInput* input = ended_ || !game_.running ? nullptr : frames_->next();
    if (input == nullptr) {
        ended_ = true;
        return false;
    }
    stepFrame(game_, *input);
    return true;
}

void Ghost::step() {
    if (start_pending_) {
        start_pending_ = false;
        return;
    }
    advance();
}

}  // namespace ferundo
