// Files the replay tool writes and reads, by any name, over what was there.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/failure.hpp"
#include "tests/support/files.hpp"
#include "replay/bmp.hpp"
#include "replay/command_line.hpp"

namespace ferundo {
namespace {

using namespace ferundo::testing;
namespace fs = std::filesystem;

// Saves files with replay::saveWhole and looks at the folder afterwards as well as the content, so
// a stray file beside the wanted one fails a test too. Each test works in its own temporary
// directory.
TEST(SaveWhole, ReplacesAFileThatIsThereAndLeavesNothingBeside) {
    const TempDir dir;
    const std::string path = dir.file("shot.bmp");
    // Each content is shorter than the one before, so leftover bytes of the old file would show.
    for (const std::string bytes : {"first, and longer", "second", ""}) {
        replay::saveWhole(path, bytes);
        EXPECT_EQ(slurp(path), bytes);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(SaveWhole, AFolderThatIsNotThereIsAFailureAndWritesNothing) {
    const TempDir dir;
    try {
        replay::saveWhole(dir.file("no/such/shot.bmp"), "bytes");
        ADD_FAILURE() << "written";
    } catch (const Failure& failure) {
        // Only the start of the message is compared, as the reason after the colon comes from the
        // system.
        EXPECT_EQ(std::string(failure.what()).rfind("cannot write " + dir.file("no/such/shot.bmp") + ": ", 0), 0u);
    }
    EXPECT_TRUE(fs::is_empty(dir.path));
}

TEST(FileNames, NonAsciiNamesAreWrittenAndReadAsTheirUtf8) {
    const TempDir dir;
    for (const std::string name : {"уровень.txt", "Ферундо — кадр 1.bmp", "日本.bmp", "naïve.txt"}) {
        const std::string path = (dir.path.string() + "/") + name;
        replay::saveWhole(path, "frame");
        replay::saveWhole(path, "frame, again");
        const std::u8string wanted(name.begin(), name.end());
        EXPECT_TRUE(fs::exists(dir.path / fs::path(wanted))) << name;
        // Zeroed, so the 12 bytes of "frame, again" end in a null, and a file that does not open
        // leaves an empty string that fails below.
        char read[32] = {};
        if (std::FILE* file = replay::openFile(path, "rb")) {
            EXPECT_EQ(std::fread(read, 1, sizeof read, file), 12u);
            std::fclose(file);
        }
        EXPECT_STREQ(read, "frame, again") << name;
        // Removed by its proper name, so a file written under a garbled one would stay and fail
        // the last check.
        fs::remove(dir.path / fs::path(wanted));
    }
    EXPECT_TRUE(fs::is_empty(dir.path));
}

}  // namespace
}  // namespace ferundo
