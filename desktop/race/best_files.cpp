#include "desktop/race/best_files.hpp"

#include <cstdio>
#include <exception>

#include "desktop/os/atomic_file.hpp"

namespace ferundo {

namespace fs = std::filesystem;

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

bool BestsFolder::offer(int level, const std::string& script, std::optional<PersonalBest>& best,
                        BestSegments& segments) const {
    std::optional<PersonalBest> run;
    try {
        run = bestOf(script, level);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ferundo: the run cannot be kept: %s\n", e.what());
    }
    if (!run) return false;
    keepSegments(level, run->splits, segments);
    const bool better = beats(run->finish, best);
    try {
        if (better) {
            if (const auto path = bestFile(level)) saveFileWhole(*path, platformLineEnds(bestFileText(*run)));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ferundo: %s\n", e.what());
    }
    if (better) best = std::move(run);
    return better;
}

void BestsFolder::keepSegments(int level, const std::vector<Split>& splits, BestSegments& segments) const {
    if (!mergeSegments(segments, splits)) return;
    try {
        if (const auto path = file(level, "-segments.txt")) saveFileWhole(*path, platformLineEnds(segmentsText(segments)));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ferundo: %s\n", e.what());
    }
}

}  // namespace ferundo
