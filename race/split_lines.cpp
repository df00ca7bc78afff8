/*
 * Turns a run's clock into the text commands a split timer reads. greeting builds the whole state
 * from the clock alone, while stepped sends only what one frame changed and keeps in two flags
 * whether the start and the last split have gone out. reset clears both flags for the next run.
 */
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

std::string splitLines(const Split& split) { return gameTime(split.frames) + "split\r\n"; }

// LiveSplit's own game-time clock would run between our updates.
constexpr const char* START = "starttimer\r\nalwayspausegametime\r\n";
}  // namespace

std::string SplitLines::greeting(const RunClock& clock) {
    std::string lines = "reset\r\n";
    // Split k (from 0) is leaving level start + k.
    for (int level = clock.startLevel(); level <= CUP_LEVEL; ++level) {
        lines +=
            "setsplitname " + std::to_string(level - clock.startLevel()) + " Level " + std::to_string(level) + "\r\n";
    }
    if (!clock.started()) return lines;
    lines += START;
    for (const Split& split : clock.splits()) lines += splitLines(split);
    // The cup's split has already set a finished run's last time.
    if (!clock.finish()) lines += gameTime(clock.frames());
    return lines;
}

std::string SplitLines::stepped(const RunClock& clock, const std::optional<Split>& split) {
    if (!clock.started() || finished_) return {};
    std::string lines;
    if (!started_) {
        started_ = true;
        lines = START + gameTime(clock.frames());
    }
    if (split) {
        lines += splitLines(*split);
        // From the cup's split on, stepped returns nothing until reset.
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
