#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "race/personal_best.hpp"
#include "race/run_times.hpp"

namespace ferundo {

// A run's time as a player reads it: minutes, seconds and centiseconds, one
// frame being a centisecond of game time (113 frames: "0:01.13").
std::string clockText(std::uint64_t frames);

// How far a time is from a best's, signed: "-0.20" ahead, "+1:02.13" behind,
// minutes only when there are some; a tie is "±0.00".
std::string deltaText(std::uint64_t frames, std::uint64_t best);

// Game time in seconds as split timers read it: "1.13", "0.01", "75.00".
std::string gameSeconds(std::uint64_t frames);

// Where a time stands against a best's, and so its colour: ahead is
// sooner, behind later, a tie the same frame.
enum class Standing { plain, ahead, tie, behind };
Standing standing(std::uint64_t frames, std::uint64_t best);
// The standing's name as the page's classes have it: "", "ahead", "tie", "behind".
const char* standingName(Standing standing);

// How long a split stays on the timer once made: two seconds of game time.
inline constexpr std::uint64_t SPLIT_SHOWN = 2 * FPS;

// The split the timer shows at `now` (the run's time in frames): the last
// split while it is younger than SPLIT_SHOWN, the finish for good.
std::optional<Split> shownSplit(const std::vector<Split>& splits, std::uint64_t now);

// One line of the timer: its text and how it stands against the best.
struct RaceLine {
    std::string text;
    Standing standing = Standing::plain;
    friend bool operator==(const RaceLine&, const RaceLine&) = default;
};

// The timer's lines for a run at `clock` on `level` (the level being
// played), raced against `best`: the run's time (stopped at the finish),
// against the best's split for that level or its finish; then, when
// `shown` (see shownSplit), "L<level> " and that split's delta to the
// best's, or its time when the best has none.
std::vector<RaceLine> timerLines(const RunClock& clock, int level, const std::optional<PersonalBest>& best,
                                 const std::optional<Split>& shown);

// The sum of best as the timer shows it: "Σ 1:02.13" (UTF-8).
std::string sumOfBestText(std::uint64_t frames);

}  // namespace ferundo
