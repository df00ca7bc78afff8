#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "race/run_times.hpp"

namespace ferundo {

// A category's best: a finished run's script, its splits as the rules give
// them, and the best segments of every run of the category.
struct PersonalBest {
    std::string script;
    std::vector<Split> splits;  // up to and with the finish
    std::uint64_t finish = 0;

    // The best split for leaving `level`, if the best run left it.
    std::optional<std::uint64_t> splitOf(int level) const;
};

// The best's file: the script as recorded, then its splits as comments for
// the reader (the rules, not the comments, say what the script's splits are).
std::string bestFileText(const PersonalBest& best);

// The best a file holds for runs from `level`, or why it holds none: its
// first comment names another start level, it does not read, or it does not
// finish.
struct BestReading {
    std::optional<PersonalBest> best;
    std::string fault;  // when there is no best
};
BestReading readBest(std::string_view text, int level);

// A finished run's best from its script, when the rules agree that it
// finishes; the splits are the rules', up to the finish.
std::optional<PersonalBest> bestOf(std::string script, int level);

// Whether a run finished in `finish` frames replaces `best`: only a strictly
// faster one does, a tie keeps the old best.
bool beats(std::uint64_t finish, const std::optional<PersonalBest>& best);
// The same for a best that finished in `best_finish` frames, if any.
bool beatsFinish(std::uint64_t finish, std::optional<std::uint64_t> best_finish);

// The fewest frames any run of a category spent in each level, by the level
// left. Their sum, over a whole route, is the best a player could yet do.
using BestSegments = std::map<int, std::uint64_t>;

// One "segment LEVEL FRAMES" line each; lines that are not are skipped.
std::string segmentsText(const BestSegments& segments);
BestSegments readSegments(std::string_view text);

// `segments` with those of a run's splits (from its start level) that beat
// them; the splits so far of a run that has not finished count as well.
// Returns whether any did.
bool mergeSegments(BestSegments& segments, const std::vector<Split>& splits);

// The sum of the best segments from `level` to the cup, when every one is known.
std::optional<std::uint64_t> sumOfBest(const BestSegments& segments, int level);

}  // namespace ferundo
