// The race's texts: times as a player and a split timer read them, deltas and
// their colours from the table the page's test runs as well.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "race/run_text.hpp"

namespace ferundo {
namespace {

std::vector<std::vector<std::string>> raceTexts() {
    std::ifstream file(std::string(FERUNDO_TESTS_DIR) + "/race/race_texts.tsv");
    std::vector<std::vector<std::string>> cases;
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::istringstream each(line);
        for (std::string field; std::getline(each, field, '\t');) fields.push_back(field);
        cases.push_back(fields);
    }
    return cases;
}

TEST(RunText, TheRaceTextsTable) {
    const auto cases = raceTexts();
    ASSERT_GT(cases.size(), 10u);
    for (const auto& c : cases) {
        const auto number = [&](std::size_t i) { return std::stoull(c.at(i)); };
        if (c[0] == "clock") {
            EXPECT_EQ(clockText(number(1)), c.at(2));
        } else if (c[0] == "delta") {
            EXPECT_EQ(deltaText(number(1), number(2)), c.at(3)) << c[1] << " against " << c[2];
            EXPECT_STREQ(standingName(standing(number(1), number(2))), c.at(4).c_str()) << c[1] << " against " << c[2];
        } else if (c[0] == "sum") {
            EXPECT_EQ(sumOfBestText(number(1)), c.at(2));
        } else {
            ADD_FAILURE() << "no such case: " << c[0];
        }
    }
}

TEST(RunText, SecondsAsASplitTimerReadsThem) {
    for (const auto& [frames, text] :
         {std::pair{0, "0.00"}, {1, "0.01"}, {113, "1.13"}, {6000, "60.00"}, {360000, "3600.00"}}) {
        EXPECT_EQ(gameSeconds(static_cast<std::uint64_t>(frames)), text);
    }
}

// The last split shows for two seconds of game time, the finish for good.
TEST(RunText, TheSplitShownAndForHowLong) {
    const std::vector<Split> two{{1, 100}, {2, 250}};
    EXPECT_EQ(shownSplit({}, 500), std::nullopt);
    EXPECT_EQ(shownSplit(two, 250), (Split{2, 250}));
    EXPECT_EQ(shownSplit(two, 250 + SPLIT_SHOWN - 1), (Split{2, 250}));
    EXPECT_EQ(shownSplit(two, 250 + SPLIT_SHOWN), std::nullopt);
    EXPECT_EQ(shownSplit({{CUP_LEVEL, 393}}, 100000), (Split{CUP_LEVEL, 393}));
}

}  // namespace
}  // namespace ferundo
