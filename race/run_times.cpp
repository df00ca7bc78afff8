#include "race/run_times.hpp"

#include <algorithm>
#include <charconv>
#include <string>

#include "game/frame.hpp"
#include "script/script.hpp"
#include "script/script_frames.hpp"

namespace ferundo {

std::optional<Split> RunClock::stepped(const Game& game) {
    // The stage only ever goes from the menu to play, so play frames are the run's.
    if (game.stage == Stage::game) ++frames_;
    if (game.world.lvl == level_) return std::nullopt;
    // One exit test a frame: lvl rises by one at most.
    const Split split{level_, frames_};
    level_ = game.world.lvl;
    splits_.push_back(split);
    return split;
}

std::optional<std::uint64_t> RunClock::finish() const {
    const auto cup = std::find_if(splits_.begin(), splits_.end(), [](const Split& s) { return s.level == CUP_LEVEL; });
    if (cup == splits_.end()) return std::nullopt;
    return cup->frames;
}

RunTimes timeRun(std::string_view script, int level, bool to_finish) {
    countFrames(script);  // a wrong line throws before any frame runs
    // The caption only shows in pictures; the rules never read it.
    const Image no_caption(1, 1);
    Game game(no_caption, level);
    RunClock clock(game);
    ScriptFrames frames{ScriptReader(script)};
    RunTimes times;
    times.level = level;
    for (const FrameInput* input = frames.next(); input != nullptr && game.running; input = frames.next()) {
        stepFrame(game, *input);
        ++times.frames;
        const auto split = clock.stepped(game);
        if (to_finish && split && split->level == CUP_LEVEL) break;
    }
    times.splits = clock.splits();
    times.finish = clock.finish();
    return times;
}

std::optional<int> startLevelOf(std::string_view script) {
    if (script.starts_with("\xEF\xBB\xBF")) script.remove_prefix(3);
    while (!script.empty()) {
        const std::size_t end = std::min(script.find('\n'), script.size());
        std::string_view line = script.substr(0, end);
        script.remove_prefix(std::min(end + 1, script.size()));
        const std::size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string_view::npos) continue;
        if (line[first] != '#') return std::nullopt;  // the first comment comes before any frame
        constexpr std::string_view KEY = "start level ";
        const std::size_t at = line.find(KEY);
        if (at == std::string_view::npos) return std::nullopt;
        const char* digits = line.data() + at + KEY.size();
        int value = 0;
        const auto [ptr, error] = std::from_chars(digits, line.data() + line.size(), value);
        if (error != std::errc{} || ptr == digits || value < 1 || value > CUP_LEVEL) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

std::string recordingComment(std::string_view recorder, int level) {
    const std::string n = std::to_string(level);
    return "recorded by " + std::string(recorder) + ", start level " + n + ": replay with ferundo-replay --level " + n;
}

}  // namespace ferundo
