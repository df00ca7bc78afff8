// Personal bests: what is one, its file, and the best segments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "race/personal_best.hpp"
#include "tests/support/race_support.hpp"

namespace ferundo {
namespace {

using testing::cupRun;
using testing::recorded;
using testing::scriptFile;

TEST(PersonalBest, AFinishedRunIsABestAndItsFileReadsBack) {
    const auto best = bestOf(cupRun(), 5);
    ASSERT_TRUE(best);
    EXPECT_EQ(best->finish, 393u);
    // The run starts on level 5 and leaves no other level, so its one split falls on the finish
    // frame.
    ASSERT_EQ(best->splits, (std::vector<Split>{{5, 393}}));
    EXPECT_EQ(best->splitOf(5), 393u);
    EXPECT_FALSE(best->splitOf(4));
    const std::string file = bestFileText(*best);
    // The split is written as a comment line, so the same text can still be read as a script.
    EXPECT_NE(file.find("\n# split 5 393\n"), std::string::npos) << file;
    const BestReading again = readBest(file, 5);
    ASSERT_TRUE(again.best) << again.fault;
    EXPECT_EQ(again.best->finish, 393u);
    // The script kept is the whole file, comment lines included, not just the inputs.
    EXPECT_EQ(again.best->script, file);
}

TEST(PersonalBest, WhatIsNoBestAndWhy) {
    struct Case {
        std::string text;
        int level;
        const char* fault;
    };
    const std::string cup = scriptFile("cup.txt");
    for (const Case& c : {Case{recorded(cup), 1, "from level 5"}, Case{cup, 5, "names no start level"},
                          Case{recorded("click 650 500\n100* D\n"), 5, "does not reach the cup"},
                          Case{recorded("click 650 500\njump\n"), 5, "line 3"}, Case{"", 5, "names no start level"},
                          Case{recorded(cup, 1), 5, "from level 1"}}) {
        const BestReading reading = readBest(c.text, c.level);
        EXPECT_FALSE(reading.best) << c.text;
        EXPECT_NE(reading.fault.find(c.fault), std::string::npos) << reading.fault << " for " << c.text;
    }
    // Only strictly fewer frames beat a best: 392 beats 393, an equal 393 does not, and with no
    // best yet even 100000 does.
    EXPECT_TRUE(beats(392, bestOf(cupRun(), 5)));
    EXPECT_FALSE(beats(393, bestOf(cupRun(), 5)));
    EXPECT_TRUE(beats(100000, std::nullopt));
}

TEST(PersonalBest, BestSegmentsAreEachLevelsFewestFramesOverEveryRun) {
    BestSegments segments;
    // Splits count from the start of the run, so a segment is the difference from the split
    // before: 100, 250 - 100 = 150, 300 - 250 = 50. The result tells whether a segment got better.
    EXPECT_TRUE(mergeSegments(segments, {{1, 100}, {2, 250}, {3, 300}}));
    EXPECT_FALSE(mergeSegments(segments, {{1, 120}, {2, 300}}));  // 120, 180: none better
    EXPECT_TRUE(mergeSegments(segments, {{1, 110}, {2, 200}}));   // 110, 90: level 2's
    EXPECT_EQ(segments, (BestSegments{{1, 100}, {2, 90}, {3, 50}}));
    EXPECT_FALSE(sumOfBest(segments, 1));  // levels 4 and 5 unknown
    // Gives 100, 90, 50, 60 and 33: the first three only tie, and levels 4 and 5 become known, so
    // the sum now exists.
    mergeSegments(segments, {{1, 100}, {2, 190}, {3, 240}, {4, 300}, {5, 333}});
    EXPECT_EQ(sumOfBest(segments, 1), 100u + 90 + 50 + 60 + 33);
    EXPECT_EQ(sumOfBest(segments, 4), 60u + 33);
    EXPECT_EQ(readSegments(segmentsText(segments)), segments);
    // Lines that do not fit are skipped one by one: a word for the level, zero frames, a field too
    // many. A carriage return at the end does no harm.
    EXPECT_EQ(readSegments("segment 5 12\r\nnonsense\nsegment x 3\nsegment 4 0\nsegment 3 7 8\n"),
              (BestSegments{{5, 12}}));
}

}  // namespace
}  // namespace ferundo
