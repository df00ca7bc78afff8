#include "race/split_lines.hpp"

#include "race/run_text.hpp"

namespace ferundo {

namespace {
std::string gameTime(std::uint64_t frames) {
    std::string line = "setgametime ";
    line += gameSeconds(frames);
    line += "\r\n";
    return line;
}
}  // namespace

std::string SplitLines::stepped(const RunClock& clock, const std::optional<Split>& split) {
    if (!clock.started() || finished_) return {};
    std::string lines;
    if (!started_) {
        started_ = true;
        lines = (std::string("starttimer\r\n") += gameTime(clock.frames()));
    }
    if (split) {
        lines += gameTime(split->frames);
        lines += "split\r\n";
        finished_ = split->level == CUP_LEVEL;
    } else if (clock.frames() % FPS == 0) {
        lines += gameTime(clock.frames());
    }
    return lines;
}

std::string SplitLines::reset() {
    started_ = false;
    finished_ = false;
    return "reset\r\n";
}

}  // namespace ferundo
