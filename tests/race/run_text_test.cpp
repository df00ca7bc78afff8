// The race's texts: times as a player and a split timer read them.
#include <gtest/gtest.h>

#include "race/run_text.hpp"

namespace ferundo {
namespace {

TEST(RunText, TimesAsAPlayerAndASplitTimerReadThem) {
    struct Case {
        std::uint64_t frames;
        const char* clock;
        const char* seconds;
    };
    for (const Case& c :
         {Case{0, "0:00.00", "0.00"}, Case{1, "0:00.01", "0.01"}, Case{113, "0:01.13", "1.13"},
          Case{5999, "0:59.99", "59.99"}, Case{6000, "1:00.00", "60.00"}, Case{360000, "60:00.00", "3600.00"}}) {
        EXPECT_EQ(clockText(c.frames), c.clock);
        EXPECT_EQ(gameSeconds(c.frames), c.seconds);
    }
    EXPECT_EQ(deltaText(380, 400), "-0.20");
    EXPECT_EQ(deltaText(401, 400), "+0.01");
    EXPECT_EQ(deltaText(400, 400), "-0.00");
    EXPECT_EQ(deltaText(6400, 400), "+1:00.00");
    EXPECT_EQ(deltaText(6399, 400), "+59.99");
}

}  // namespace
}  // namespace ferundo
