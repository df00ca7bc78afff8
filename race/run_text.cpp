/*
 * Turns frame counts into the timer's text and decides how each line stands against a best. One
 * formatter serves every time, with or without minutes, and works in whole numbers, so nothing is
 * rounded. The timer lines build on it: the caller picks the split to show first and passes it in
 * with the clock and the best.
 */
#include "race/run_text.hpp"

namespace ferundo {

namespace {
// Formatted by hand: printf would cost the page's wasm a fifth of its size.
void twoDigits(std::string& text, std::uint64_t n) {
    // Holds for 0 to 99 only; a larger number would give a first character that is no digit.
    text += static_cast<char>('0' + n / 10);
    text += static_cast<char>('0' + n % 10);
}

std::string seconds(std::uint64_t frames, bool minutes) {
    // 6213 frames are 62 seconds and 13 hundredths: "1:02.13" with minutes, "62.13" without.
    const std::uint64_t cs = frames % 100;
    const std::uint64_t s = frames / 100;
    std::string text = std::to_string(minutes ? s / 60 : s);
    if (minutes) {
        text += ':';
        twoDigits(text, s % 60);
    }
    text += '.';
    twoDigits(text, cs);
    return text;
}
}  // namespace

std::string clockText(std::uint64_t frames) { return seconds(frames, true); }

std::string deltaText(std::uint64_t frames, std::uint64_t best) {
    if (frames == best) return "\u00b1" + seconds(0, false);
    const bool behind = frames > best;
    // The smaller is taken from the larger because an unsigned difference below zero would wrap.
    const std::uint64_t by = behind ? frames - best : best - frames;
    // Appended, not "literal" + string: GCC 12 warns of a bogus overlap there (GCC bug 105329).
    std::string text(1, behind ? '+' : '-');
    // Minutes start at 6000 frames: 5999 reads "59.99" and 6000 reads "1:00.00".
    text += seconds(by, by >= 60 * 100);
    return text;
}

std::string gameSeconds(std::uint64_t frames) { return seconds(frames, false); }

Standing standing(std::uint64_t frames, std::uint64_t best) {
    return frames < best ? Standing::ahead : frames > best ? Standing::behind : Standing::tie;
}

const char* standingName(Standing s) {
    switch (s) {
        case Standing::ahead: return "ahead";
        case Standing::tie: return "tie";
        case Standing::behind: return "behind";
        case Standing::plain: break;
    }
    return "";
}

std::optional<Split> shownSplit(const std::vector<Split>& splits, std::uint64_t now) {
    if (splits.empty()) return std::nullopt;
    const Split& last = splits.back();
    // `now` must not be before the last split, or the difference wraps and the split is hidden.
    if (last.level == CUP_LEVEL || now - last.frames < SPLIT_SHOWN) return last;
    return std::nullopt;
}

std::vector<RaceLine> timerLines(const RunClock& clock, int level, const std::optional<PersonalBest>& best,
                                 const std::optional<Split>& shown) {
    const std::optional<std::uint64_t> finish = clock.finish();
    const std::uint64_t now = finish.value_or(clock.frames());
    RaceLine time{clockText(now)};
    // While racing, the target is the best's time on leaving this level, so the run counts as
    // ahead until the clock reaches it. Once finished, the cup's split is used whatever level is
    // passed in. With no target the line stays plain.
    const std::optional<std::uint64_t> target = best ? best->splitOf(finish ? CUP_LEVEL : level) : std::nullopt;
    if (target) time.standing = standing(now, *target);
    std::vector<RaceLine> lines{time};
    if (shown) {
        RaceLine split{"L"};
        split.text += std::to_string(shown->level);
        split.text += ' ';
        // Looked up by the split's own level, as the run may already be playing the next one.
        const auto best_split = best ? best->splitOf(shown->level) : std::nullopt;
        if (best_split) {
            split.text += deltaText(shown->frames, *best_split);
            split.standing = standing(shown->frames, *best_split);
        } else {
            split.text += clockText(shown->frames);
        }
        lines.push_back(split);
    }
    return lines;
}

std::string sumOfBestText(std::uint64_t frames) { return "\u03a3 " + clockText(frames); }

}  // namespace ferundo
