/*
 * Keeps the best run and the best segments of each starting level, and practice's bests, as text
 * files in one folder, or in the caller's variables alone when there is no folder. The saving
 * methods take a lock file, read again what is on disk, merge it with what the caller holds and
 * write the result, so that windows playing at once do not undo each other's bests. Exceptions
 * from reading and saving end here as a line on standard error.
 */
#include "desktop/race/best_files.hpp"

#include <cstdio>
#include <exception>

#include "desktop/os/atomic_file.hpp"
#include "desktop/os/file_lock.hpp"
#include "race/practice.hpp"

namespace ferundo {

namespace fs = std::filesystem;

// Level 3 with "-segments.txt" gives level-3-segments.txt. Without a folder there is no path, so
// callers test the result or the folder before dereferencing it.
std::optional<fs::path> BestsFolder::file(int level, const char* suffix) const {
    if (!folder_) return std::nullopt;
    std::string name = "level-";
    name += std::to_string(level);
    name += suffix;
    return *folder_ / name;
}

std::optional<fs::path> BestsFolder::bestFile(int level) const { return file(level, ".txt"); }

std::optional<PersonalBest> BestsFolder::load(int level) const {
    const auto path = bestFile(level);
    if (!path) return std::nullopt;
    try {
        const std::optional<std::string> text = readWholeFile(*path);
        if (!text) return std::nullopt;
        BestReading reading = readBest(*text, level);
        if (reading.best) return std::move(reading.best);
        // Out of the way, the faulty file is not read again at the next load, and a new best can
        // take its name.
        const fs::path aside = setAside(*path);
        std::fprintf(stderr, "ferundo: the best in %s will not do (%s); it is now %s\n", utf8Name(*path).c_str(),
                     reading.fault.c_str(), utf8Name(aside).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ferundo: no best for level %d: %s\n", level, e.what());
    }
    return std::nullopt;
}

BestSegments BestsFolder::loadSegments(int level) const {
    const auto path = file(level, "-segments.txt");
    if (!path) return {};
    try {
        if (const auto text = readWholeFile(*path)) return readSegments(*text);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ferundo: no best segments for level %d: %s\n", level, e.what());
    }
    return {};
}

BestSegments BestsFolder::loadPractice() const {
    if (!folder_) return {};
    try {
        if (const auto text = readWholeFile(*folder_ / "practice.txt")) return readSegments(*text);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ferundo: no practice bests: %s\n", e.what());
    }
    return {};
}

std::optional<std::string> BestsFolder::savePractice(const BestSegments& bests) const {
    if (!folder_) return std::nullopt;
    try {
        // Held across both the read and the save: a best written by another window between the two
        // would be lost.
        const FileLock lock(*folder_ / "practice.lock", LOCK_WAIT);
        // Another window's practice bests stand where they are better.
        BestSegments merged = bests;
        if (const auto text = readWholeFile(*folder_ / "practice.txt")) {
            Practice::keepFewer(merged, readSegments(*text));
        }
        saveFileWhole(*folder_ / "practice.txt", segmentsText(merged));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ferundo: practice best not saved: %s\n", e.what());
        return e.what();
    }
    // Also reached without a failure to report when the bests were saved; the caller sees text
    // only when something went wrong.
    return std::nullopt;
}

BestsFolder::Offered BestsFolder::offer(int level, const std::string& script, std::optional<PersonalBest>& best,
                                        BestSegments& segments) const {
    Offered offered;
    std::optional<PersonalBest> run;
    try {
        run = bestOf(script, level);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ferundo: the run cannot be kept: %s\n", e.what());
    }
    // A script that gives no best leaves `best`, `segments` and the files as they were.
    if (!run) return offered;
    const auto saved = [&](const std::exception& e) {
        offered.not_saved = e.what();
        std::fprintf(stderr, "ferundo: best not saved: %s\n", e.what());
    };
    if (!folder_) {
        mergeSegments(segments, run->splits);
        // Compared before the move below, which empties the run.
        offered.better = beats(run->finish, best);
        if (offered.better) best = std::move(run);
        return offered;
    }
    try {
        // Another window may have finished since this one read its best:
        // what counts is the file as it is under the lock.
        const FileLock lock(*file(level, ".lock"), LOCK_WAIT);
        std::optional<PersonalBest> on_disk = load(level);
        const BestSegments disk_segments = loadSegments(level);
        BestSegments merged = disk_segments;
        // The fewer frames win for each key: 500 on disk and 480 in this session give 480.
        // Segments that an earlier failed save left only in memory reach the disk this way.
        for (const auto& [left, frames] : segments) {
            const auto at = merged.find(left);
            if (at == merged.end() || frames < at->second) merged[left] = frames;
        }
        mergeSegments(merged, run->splits);
        // Judged against the file and not `best`, which may be older than what another window has
        // saved.
        offered.better = beats(run->finish, on_disk);
        if (offered.better) saveFileWhole(*bestFile(level), platformLineEnds(bestFileText(*run)));
        if (merged != disk_segments)
            saveFileWhole(*file(level, "-segments.txt"), platformLineEnds(segmentsText(merged)));
        // The caller's values change only after both saves, so a save that throws leaves them, and
        // the run, whole for the handler below.
        segments = std::move(merged);
        if (offered.better) {
            best = std::move(run);
        } else if (on_disk && beats(on_disk->finish, best)) {
            // With 9000 frames in `best`, 8000 on disk and a run of 8500, the run is no new best,
            // and `best` takes the file's 8000.
            best = std::move(on_disk);
        }
    } catch (const std::exception& e) {
        saved(e);
        // Kept for the session at least.
        mergeSegments(segments, run->splits);
        // The disk could not settle it, so the run is judged against the session's best instead.
        offered.better = beats(run->finish, best);
        if (offered.better) best = std::move(run);
    }
    return offered;
}

void BestsFolder::keepSegments(int level, const std::vector<Split>& splits, BestSegments& segments) const {
    // The merge comes first in the condition so that the session's segments are updated even
    // without a folder.
    if (!mergeSegments(segments, splits) || !folder_) return;
    try {
        const FileLock lock(*file(level, ".lock"), LOCK_WAIT);
        for (const auto& [left, frames] : loadSegments(level)) {
            // contains goes first because segments[left] would itself add a missing entry.
            if (!segments.contains(left) || frames < segments[left]) segments[left] = frames;
        }
        saveFileWhole(*file(level, "-segments.txt"), platformLineEnds(segmentsText(segments)));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ferundo: best segments not saved: %s\n", e.what());
    }
}

}  // namespace ferundo
