#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "race/personal_best.hpp"

namespace ferundo {

// A category's best on disk: level-N.txt, a script that replays alone, and
// level-N-segments.txt beside it. Nothing here throws or stops the game: a
// file that will not do is set aside, a failure is a line on standard error.
class BestsFolder {
public:
    // No folder: bests are kept for the session only.
    explicit BestsFolder(std::optional<std::filesystem::path> folder) : folder_(std::move(folder)) {}

    std::optional<std::filesystem::path> bestFile(int level) const;

    // The best of runs from `level`; a file that does not read or does not
    // reach the cup is renamed out of the way (level-N.txt.bad).
    std::optional<PersonalBest> load(int level) const;
    BestSegments loadSegments(int level) const;

    // A finished run's script: kept as the new best when the rules say it
    // finishes faster than `best` (which it then becomes). Its segments
    // join the best segments either way. Returns whether it was a new best.
    bool offer(int level, const std::string& script, std::optional<PersonalBest>& best, BestSegments& segments) const;
    // A run's splits so far join the best segments, kept on disk when any beat them.
    void keepSegments(int level, const std::vector<Split>& splits, BestSegments& segments) const;

private:
    std::optional<std::filesystem::path> file(int level, const char* suffix) const;
    std::optional<std::filesystem::path> folder_;
};

}  // namespace ferundo
