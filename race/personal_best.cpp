/*
 * Turns recorded runs into bests and compares times in frames, reading and writing both as text. A
 * best is made by running its script through the rules, so the split comments written after a
 * script are never read back as times. Segments are kept apart from the best run: they are
 * differences between neighbouring splits, merged level by level and added up for the sum of best.
 */
#include "race/personal_best.hpp"

#include <charconv>

#include "script/script.hpp"

namespace ferundo {

std::optional<std::uint64_t> PersonalBest::splitOf(int level) const {
    for (const Split& s : splits) {
        if (s.level == level) return s.frames;
    }
    return std::nullopt;
}

std::string bestFileText(const PersonalBest& best) {
    std::string text = best.script;
    // Without this newline the first split comment would join the script's last line.
    if (!text.empty() && text.back() != '\n') text += '\n';
    for (const Split& s : best.splits) {
        text += "# split ";
        text += std::to_string(s.level);
        text += ' ';
        text += std::to_string(s.frames);
        text += '\n';
    }
    return text;
}

std::optional<PersonalBest> bestOf(std::string script, int level) {
    // The run stops at the cup, so the splits end with the finish even if the script goes on. A
    // script that does not read throws ScriptError from here.
    const RunTimes times = timeRun(script, level, true);
    if (!times.finish) return std::nullopt;
    PersonalBest best{std::move(script), times.splits, *times.finish};
    return best;
}

BestReading readBest(std::string_view text, int level) {
    const std::optional<int> named = startLevelOf(text);
    // An empty optional also differs from any level, so a missing start level ends here too.
    if (named != level) {
        return {std::nullopt, named ? (std::string("it is a run from level ") += std::to_string(*named))
                                    : "its first comment names no start level"};
    }
    try {
        std::optional<PersonalBest> best = bestOf(std::string(text), level);
        if (!best) return {std::nullopt, "its run does not reach the cup"};
        return {std::move(best), {}};
    } catch (const ScriptError& e) {
        return {std::nullopt, e.what()};
    }
}

bool beatsFinish(std::uint64_t finish, std::optional<std::uint64_t> best_finish) {
    return !best_finish || finish < *best_finish;
}
bool beats(std::uint64_t finish, const std::optional<PersonalBest>& best) {
    return beatsFinish(finish, best ? std::optional(best->finish) : std::nullopt);
}

std::string segmentsText(const BestSegments& segments) {
    std::string text;
    for (const auto& [level, frames] : segments) {
        text += "segment ";
        text += std::to_string(level);
        text += ' ';
        text += std::to_string(frames);
        text += '\n';
    }
    return text;
}

BestSegments readSegments(std::string_view text) {
    BestSegments segments;
    while (!text.empty()) {
        // With no newline left, find gives npos and the line is the whole rest; the clamp below
        // then empties the text and ends the loop.
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        constexpr std::string_view KEY = "segment ";
        if (!line.starts_with(KEY)) continue;
        line.remove_prefix(KEY.size());
        int level = 0;
        std::uint64_t frames = 0;
        const char* const last = line.data() + line.size();
        auto [at, error] = std::from_chars(line.data(), last, level);
        // The end is tested before the character is read, as a line may stop right after its
        // level.
        if (error != std::errc{} || at == last || *at != ' ') continue;
        auto [end_at, frames_error] = std::from_chars(at + 1, last, frames);
        // The number must fill the rest of the line, so "segment 2 300x" is skipped. Zero frames
        // are refused because no run could ever beat them.
        if (frames_error != std::errc{} || end_at != last || frames == 0) continue;
        segments[level] = frames;
    }
    return segments;
}

bool mergeSegments(BestSegments& segments, const std::vector<Split>& splits) {
    bool better = false;
    std::uint64_t before = 0;
    for (const Split& s : splits) {
        // Splits count from the run's start, so 500 then 800 frames give segments of 500 and 300.
        // They must be in order, or the unsigned difference wraps.
        const std::uint64_t took = s.frames - before;
        before = s.frames;
        const auto known = segments.find(s.level);
        if (known == segments.end() || took < known->second) {
            segments[s.level] = took;
            better = true;
        }
    }
    return better;
}

std::optional<std::uint64_t> sumOfBest(const BestSegments& segments, int level) {
    std::uint64_t sum = 0;
    for (int l = level; l <= CUP_LEVEL; ++l) {
        const auto known = segments.find(l);
        // One unknown level makes the sum unknown, since a partial sum would look like a faster
        // route.
        if (known == segments.end()) return std::nullopt;
        sum += known->second;
    }
    return sum;
}

}  // namespace ferundo
