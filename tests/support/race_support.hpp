#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "race/run_times.hpp"

namespace ferundo::testing {

inline std::string scriptFile(const std::string& name) {
    std::ifstream in(std::string(FERUNDO_TESTS_DIR) + "/scripts/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A script as the game records it: its first comment names the start level.
inline std::string recorded(const std::string& frames, int level = 5) {
    return "# " + recordingComment("a test", level) + "\n" + frames;
}

// The cup run, and the same run resting `more` frames longer before it walks.
inline std::string cupRun(int more = 0) {
    std::string cup = scriptFile("cup.txt");
    const std::size_t at = cup.find("112*");
    cup.replace(at, 4, std::to_string(112 + more) + "*");
    return recorded(cup);
}

}  // namespace ferundo::testing
