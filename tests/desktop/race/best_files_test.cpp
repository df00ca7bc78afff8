// Personal bests on disk: kept, replaced, set aside.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <algorithm>

#include "desktop/race/best_files.hpp"
#include "race/personal_best.hpp"
#include "tests/support/files.hpp"
#include "tests/support/race_support.hpp"

namespace ferundo {
namespace {

using testing::scriptFile;
using testing::recorded;
using testing::cupRun;
using testing::TempDir;
using testing::slurp;
namespace fs = std::filesystem;

TEST(BestsFolder, AFasterFinishReplacesTheBestAndASlowerOneDoesNot) {
    TempDir dir;
    const BestsFolder folder(dir.path / "bests");
    std::optional<PersonalBest> best = folder.load(5);
    BestSegments segments = folder.loadSegments(5);
    EXPECT_FALSE(best);
    EXPECT_TRUE(folder.offer(5, cupRun(40), best, segments));
    ASSERT_TRUE(best);
    EXPECT_EQ(best->finish, 433u);
    EXPECT_TRUE(folder.offer(5, cupRun(), best, segments));
    EXPECT_EQ(best->finish, 393u);
    EXPECT_FALSE(folder.offer(5, cupRun(1), best, segments));
    EXPECT_FALSE(folder.offer(5, recorded("click 650 500\n100* D\n"), best, segments));  // never finishes
    EXPECT_EQ(best->finish, 393u);
    // On disk: the best's script, which a fresh game reads back, and its segments.
    const auto again = BestsFolder(dir.path / "bests").load(5);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->finish, 393u);
    EXPECT_EQ(slurp(dir.path / "bests" / "level-5.txt"), bestFileText(*best));
    EXPECT_EQ(BestsFolder(dir.path / "bests").loadSegments(5), (BestSegments{{5, 393}}));
    // Another category's file is another's.
    EXPECT_FALSE(BestsFolder(dir.path / "bests").load(1));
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
