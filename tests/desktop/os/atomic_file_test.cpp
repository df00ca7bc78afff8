// A whole write: a kill at any moment leaves the old file or the new.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <thread>
#include <string>

#include "desktop/os/atomic_file.hpp"
#include "tests/support/files.hpp"

namespace ferundo {
namespace {

using testing::slurp;
using testing::TempDir;
namespace fs = std::filesystem;

#ifndef _WIN32
// A child process rewrites one file without end, switching between two contents, until SIGKILL
// stops it at a varying moment; the parent then reads the file and accepts only one content or the
// other, complete.
TEST(SavedFile, AKillWhileWritingLeavesTheOldFileOrTheNewNeverHalf) {
    TempDir dir;
    const fs::path file = dir.path / "best.txt";
    const std::string a(1 << 20, 'a'), b(1 << 20, 'b');
    saveFileWhole(file, a);
    for (int attempt = 0; attempt < 20; ++attempt) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i) saveFileWhole(file, i % 2 ? a : b);
        }
        // The wait varies from 1 to 17 ms: attempt 5 gives 1 + 15 = 16, attempt 6 gives 1 + 18 %
        // 17 = 2.
        std::this_thread::sleep_for(std::chrono::milliseconds(1 + attempt * 3 % 17));
        ::kill(child, SIGKILL);
        // The child is reaped before the file is read, so nothing is still writing it.
        int status = 0;
        ::waitpid(child, &status, 0);
        const std::string now = slurp(file);
        EXPECT_TRUE(now == a || now == b) << "a file of " << now.size() << " bytes";
    }
}
#endif

}  // namespace
}  // namespace ferundo
