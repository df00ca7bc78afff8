#pragma once

#include <chrono>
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
    // finishes faster than the best on disk now, which another instance of
    // the game may have written since `best` was read; its segments join
    // the file's and `segments`. The files are locked meanwhile
    // (level-N.lock), waited for up to LOCK_WAIT. `best` and `segments`
    // become what is best now, the run's or the file's.
    struct Offered {
        bool better = false;                   // the run is the new best
        std::optional<std::string> not_saved;  // why the disk lacks what it should hold
    };
    Offered offer(int level, const std::string& script, std::optional<PersonalBest>& best,
                  BestSegments& segments) const;
    static constexpr std::chrono::seconds LOCK_WAIT{10};
    // A run's splits so far join the best segments, and, when any beat them,
    // those on disk (under the lock, merged with another window's).
    void keepSegments(int level, const std::vector<Split>& splits, BestSegments& segments) const;

    // Practice's bests, each level's fewest frames from entering it to
    // leaving it, apart from every category's: practice.txt.
    BestSegments loadPractice() const;
    // Why they could not be saved, if they could not.
    std::optional<std::string> savePractice(const BestSegments& bests) const;

private:
    std::optional<std::filesystem::path> file(int level, const char* suffix) const;
    std::optional<std::filesystem::path> folder_;
};

}  // namespace ferundo
