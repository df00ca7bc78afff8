#pragma once

// The POSIX shell and its statuses: Windows runs the real tool in its own tests.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "tests/support/files.hpp"

namespace ferundo::testing {

// What a program run through the shell gave back.
struct Outcome {
    int status;
    std::string out, err;
};

// Runs `command` in the POSIX shell, its standard output and error kept in `dir`.
inline Outcome runShell(const TempDir& dir, const std::string& command) {
    const int raw = std::system((command + " > " + dir.file("out") + " 2> " + dir.file("err")).c_str());
    return {WEXITSTATUS(raw), slurp(dir.file("out")), slurp(dir.file("err"))};
}

// A refusal of ferundo-replay's: status 2, nothing on standard output, and one
// line on standard error, `message` where one is given.
inline void expectRefused(const Outcome& outcome, const std::string& message, const std::string& what) {
    EXPECT_EQ(outcome.status, 2) << what;
    EXPECT_EQ(outcome.out, "") << what;
    if (!message.empty()) {
        EXPECT_EQ(outcome.err, message) << what;
    }
    EXPECT_EQ(outcome.err.rfind("ferundo-replay: ", 0), 0u) << what;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << what;
}

}  // namespace ferundo::testing

#endif
