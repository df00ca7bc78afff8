// Live play's recorded runs.
#include <gtest/gtest.h>

#include <filesystem>

#include "desktop/race/live_play.hpp"

namespace ferundo {
namespace {

namespace fs = std::filesystem;

TEST(Recording, EachRunsFileName) {
    EXPECT_EQ(runFileName("run.txt", 1), fs::path("run.txt"));
    EXPECT_EQ(runFileName("run.txt", 2), fs::path("run-2.txt"));
    EXPECT_EQ(runFileName("dir.d/run.txt", 3), fs::path("dir.d/run-3.txt"));
    EXPECT_EQ(runFileName("dir/run", 10), fs::path("dir/run-10"));
    EXPECT_EQ(runFileName("a.b.txt", 2), fs::path("a.b-2.txt"));
}

}  // namespace
}  // namespace ferundo
