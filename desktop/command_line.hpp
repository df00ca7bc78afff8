#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/race/live_play.hpp"

namespace ferundo {

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline constexpr const char* GAME_USAGE = "usage: ferundo [--level N] [--keys LIST] [--splits-server HOST:PORT]";

// The game's command line; --help and --version are answered by `help` and
// `version` being set. Throws UsageError.
struct GameCommandLine {
    LiveOptions live;
    bool help = false;
    bool version = false;
};
GameCommandLine parseGameArguments(const std::vector<std::string>& arguments);

// A start level from the command line: 1 to 5. Throws UsageError.
int startLevelArgument(const std::string& text);

// --splits-server's value. Throws UsageError.
ServerAddress splitsServerArgument(const std::string& text);

}  // namespace ferundo
