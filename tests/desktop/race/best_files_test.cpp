// Personal bests on disk: kept, replaced, set aside.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "desktop/os/atomic_file.hpp"
#include "desktop/os/file_lock.hpp"
#include "desktop/race/best_files.hpp"
#include "desktop/race/settings.hpp"
#include "race/personal_best.hpp"
#include "tests/support/files.hpp"
#include "tests/support/race_support.hpp"

namespace ferundo {
namespace {

using testing::cupRun;
using testing::recorded;
using testing::scriptFile;
using testing::slurp;
using testing::TempDir;
namespace fs = std::filesystem;

TEST(BestsFolder, AFasterFinishReplacesTheBestAndASlowerOneDoesNot) {
    TempDir dir;
    const BestsFolder folder(dir.path / "bests");
    std::optional<PersonalBest> best = folder.load(5);
    BestSegments segments = folder.loadSegments(5);
    EXPECT_FALSE(best);
    EXPECT_TRUE(folder.offer(5, cupRun(40), best, segments).better);
    ASSERT_TRUE(best);
    EXPECT_EQ(best->finish, 433u);
    EXPECT_TRUE(folder.offer(5, cupRun(), best, segments).better);
    EXPECT_EQ(best->finish, 393u);
    EXPECT_FALSE(folder.offer(5, cupRun(1), best, segments).better);
    EXPECT_FALSE(folder.offer(5, recorded("click 650 500\n100* D\n"), best, segments).better);  // never finishes
    EXPECT_EQ(best->finish, 393u);
    // On disk: the best's script, which a fresh game reads back, and its segments.
    const auto again = BestsFolder(dir.path / "bests").load(5);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->finish, 393u);
    EXPECT_EQ(slurp(dir.path / "bests" / "level-5.txt"), platformLineEnds(bestFileText(*best)));
    EXPECT_EQ(BestsFolder(dir.path / "bests").loadSegments(5), (BestSegments{{5, 393}}));
    // Another category's file is another's.
    EXPECT_FALSE(BestsFolder(dir.path / "bests").load(1));
}

// Practice's bests, apart from every category's: two windows saving keep each level's fewer frames.
TEST(BestsFolder, PracticeBestsAreKeptApartAndTheFewerFramesStand) {
    TempDir dir;
    const BestsFolder one(dir.path / "bests"), other(dir.path / "bests");
    EXPECT_EQ(one.loadPractice(), BestSegments{});
    EXPECT_FALSE(one.savePractice({{1, 300}, {2, 400}}));
    EXPECT_FALSE(other.savePractice({{2, 350}, {3, 280}}));
    EXPECT_FALSE(one.savePractice({{1, 310}, {2, 500}}));  // what it had: slower now than the other's
    EXPECT_EQ(one.loadPractice(), (BestSegments{{1, 300}, {2, 350}, {3, 280}}));
    EXPECT_FALSE(fs::exists(dir.path / "bests" / "level-1.txt"));
    EXPECT_EQ(one.loadSegments(1), BestSegments{});
}

#ifdef _WIN32
constexpr bool WINDOWS = true;
#else
constexpr bool WINDOWS = false;
#endif

// What the programs write has the platform's line ends; a line that has CRLF
// already keeps one CR, and nothing else changes.
TEST(LineEnds, TheFilesWrittenEndTheirLinesAsThePlatformDoes) {
    const struct {
        const char* text;
        const char* windows;
    } cases[] = {{"", ""},
                 {"a", "a"},
                 {"a\n", "a\r\n"},
                 {"\n\n", "\r\n\r\n"},
                 {"a\r\nb\n", "a\r\nb\r\n"},
                 {"a\rb\n", "a\rb\r\n"},
                 {"\r\n", "\r\n"},
                 {"a\r", "a\r"}};
    for (const auto& c : cases) EXPECT_EQ(platformLineEnds(c.text), WINDOWS ? c.windows : c.text) << c.text;
    TempDir dir;
    const BestsFolder folder(dir.path);
    std::optional<PersonalBest> best;
    BestSegments segments;
    ASSERT_TRUE(folder.offer(5, cupRun(), best, segments).better);
    for (const char* name : {"level-5.txt", "level-5-segments.txt"}) {
        const std::string text = slurp(dir.path / name);
        EXPECT_EQ(text.find('\r') != std::string::npos, WINDOWS) << name;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), WINDOWS ? std::count(text.begin(), text.end(), '\n') : 0)
            << name;
    }
}

// Either line end reads as the other: a best, its segments, settings and a
// recorded run copied between Windows and elsewhere time and verify alike.
TEST(LineEnds, EveryBuildReadsCrlfAndLfAlike) {
    const auto crlf = [](std::string text) {
        std::string out;
        for (const char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return out;
    };
    const auto best = bestOf(cupRun(), 5);
    ASSERT_TRUE(best);
    const std::string lf = bestFileText(*best);
    for (const std::string& text : {lf, crlf(lf)}) {
        const BestReading reading = readBest(text, 5);
        ASSERT_TRUE(reading.best) << reading.fault;
        EXPECT_EQ(reading.best->finish, best->finish);
        EXPECT_EQ(reading.best->splits, best->splits);
        TempDir dir;
        std::ofstream(dir.path / "level-5.txt", std::ios::binary) << text;
        std::ofstream(dir.path / "level-5-segments.txt", std::ios::binary) << crlf(segmentsText({{5, 393}}));
        const auto loaded = BestsFolder(dir.path).load(5);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->finish, 393u);
        EXPECT_EQ(BestsFolder(dir.path).loadSegments(5), (BestSegments{{5, 393}}));
    }
    Settings mine;
    ASSERT_FALSE(bindKeys("left=J,right=L,jump=K,restart=Backspace", mine.keys));
    mine.ghost = true;
    for (const std::string& text :
         {settingsText(mine), crlf(settingsText(mine)), platformLineEnds(settingsText(mine))}) {
        const SettingsReading reading = readSettings(text);
        EXPECT_TRUE(reading.faults.empty()) << reading.faults.front();
        EXPECT_EQ(reading.settings, mine);
    }
}

// Two windows, each with the best it read when its run began (none): the
// slower finishing last must not undo the faster, whichever order they come
// in, one after the other or at once.
TEST(BestsFolder, TwoInstancesFinishingKeepTheFasterBest) {
    for (const bool at_once : {false, true}) {
        for (const bool faster_first : {true, false}) {
            TempDir dir;
            const BestsFolder one(dir.path / "bests"), two(dir.path / "bests");
            std::optional<PersonalBest> best_one, best_two;
            BestSegments segments_one, segments_two;
            const std::function<void()> fast = [&] { one.offer(5, cupRun(), best_one, segments_one); };
            const std::function<void()> slow = [&] { two.offer(5, cupRun(40), best_two, segments_two); };
            if (at_once) {
                std::thread a(faster_first ? fast : slow), b(faster_first ? slow : fast);
                a.join();
                b.join();
            } else {
                (faster_first ? fast : slow)();
                (faster_first ? slow : fast)();
            }
            const auto kept = BestsFolder(dir.path / "bests").load(5);
            ASSERT_TRUE(kept);
            EXPECT_EQ(kept->finish, 393u) << at_once << faster_first;
            EXPECT_EQ(BestsFolder(dir.path / "bests").loadSegments(5), (BestSegments{{5, 393}}));
            // The one that came second knows the best there is now, and races it next.
            if (!at_once) {
                EXPECT_EQ((faster_first ? best_two : best_one)->finish, 393u) << faster_first;
            }
        }
    }
}

TEST(BestsFolder, ALockedBestDelaysTheFinishAndLosesNothing) {
    TempDir dir;
    const BestsFolder folder(dir.path / "bests");
    std::optional<PersonalBest> best;
    BestSegments segments;
    std::atomic<bool> done{false};
    std::optional<FileLock> held;
    held.emplace(dir.path / "bests" / "level-5.lock", std::chrono::milliseconds(0));
    std::thread finish([&] {
        folder.offer(5, cupRun(), best, segments);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(done);
    EXPECT_FALSE(fs::exists(dir.path / "bests" / "level-5.txt"));
    held.reset();
    finish.join();
    const auto kept = BestsFolder(dir.path / "bests").load(5);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->finish, 393u);
}

TEST(BestsFolder, ABestThatCannotBeSavedSaysSoAndIsKeptForTheSession) {
    TempDir dir;
    std::ofstream(dir.path / "bests", std::ios::binary) << "a file where the folder should be";
    const BestsFolder folder(dir.path / "bests");
    std::optional<PersonalBest> best;
    BestSegments segments;
    ::testing::internal::CaptureStderr();
    const BestsFolder::Offered offered = folder.offer(5, cupRun(), best, segments);
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(offered.not_saved);
    EXPECT_TRUE(offered.better);
    EXPECT_EQ(said, "ferundo: best not saved: " + *offered.not_saved + "\n");
    ASSERT_TRUE(best);
    EXPECT_EQ(best->finish, 393u);
    EXPECT_EQ(segments, (BestSegments{{5, 393}}));
}

// A run's splits count for the best segments at once, a run that never
// finishes too, and only what beats them is written.
TEST(BestsFolder, EverySplitsSegmentsAreKept) {
    TempDir dir;
    const BestsFolder folder(dir.path / "bests");
    BestSegments segments;
    folder.keepSegments(1, {{1, 310}}, segments);
    EXPECT_EQ(BestsFolder(dir.path / "bests").loadSegments(1), (BestSegments{{1, 310}}));
    folder.keepSegments(1, {{1, 320}, {2, 500}}, segments);  // a slower level 1, a first level 2
    EXPECT_EQ(BestsFolder(dir.path / "bests").loadSegments(1), (BestSegments{{1, 310}, {2, 180}}));
    EXPECT_EQ(sumOfBest(segments, 1), std::nullopt);
    EXPECT_EQ(sumOfBest(segments, 2), std::nullopt);
    // Another window's better segment on disk stands, and joins this one's.
    std::ofstream(dir.path / "bests" / "level-1-segments.txt", std::ios::binary) << "segment 1 300\nsegment 2 180\n";
    folder.keepSegments(1, {{1, 310}, {2, 500}, {3, 720}}, segments);
    EXPECT_EQ(BestsFolder(dir.path / "bests").loadSegments(1), (BestSegments{{1, 300}, {2, 180}, {3, 220}}));
    EXPECT_EQ(segments, (BestSegments{{1, 300}, {2, 180}, {3, 220}}));
}

TEST(BestsFolder, ABestThatWillNotDoIsSetAsideWithOneLine) {
    for (const std::string& text : {std::string("\x01\x02 garbage"), recorded("click 650 500\n100* D\n"),
                                    recorded(scriptFile("cup.txt"), 3), std::string()}) {
        TempDir dir;
        const fs::path file = dir.path / "level-5.txt";
        std::ofstream(file, std::ios::binary) << text;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(BestsFolder(dir.path).load(5));
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(slurp(dir.path / "level-5.txt.bad"), text);
        // A second bad one keeps the first.
        std::ofstream(file, std::ios::binary) << "bad again";
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(BestsFolder(dir.path).load(5));
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(slurp(dir.path / "level-5.txt.bad"), text);
        EXPECT_EQ(slurp(dir.path / "level-5.txt.bad-2"), "bad again");
    }
}

}  // namespace
}  // namespace ferundo
