/*
 * Turns the argument list into a GameCommandLine in one pass from left to right. A fault leaves by
 * UsageError, so the caller gets a complete result or none, and an option given twice keeps its
 * last value.
 */
#include "desktop/command_line.hpp"

#include <charconv>

namespace ferundo {

int startLevelArgument(const std::string& text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that does not fit, so "3x" gives 3 with the end
    // short of the text and is refused.
    if (error != std::errc{} || end != text.data() + text.size() || text.empty() || value < 1 || value > CUP_LEVEL) {
        throw UsageError(std::string("level '") + text + "' is not one of 1 to 5");
    }
    return value;
}

ServerAddress splitsServerArgument(const std::string& text) {
    const auto address = serverAddress(text);
    if (!address) throw UsageError(std::string("--splits-server wants HOST:PORT, not '") + text + "'");
    return *address;
}

GameCommandLine parseGameArguments(const std::vector<std::string>& arguments) {
    GameCommandLine line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        // Moves i on to the value, so the loop's own step then passes it.
        const auto value = [&]() -> const std::string& {
            if (i + 1 >= arguments.size()) throw UsageError(arg + " needs a value");
            return arguments[++i];
        };
        if (arg == "--level") {
            line.live.level = startLevelArgument(value());
        } else if (arg == "--keys") {
            // Starts afresh, so a second --keys replaces the first instead of adding to it.
            KeyBindings keys;
            if (auto fault = bindKeys(value(), keys)) throw UsageError(std::string("--keys: ") + *fault);
            line.live.keys = keys;
        } else if (arg == "--splits-server") {
            line.live.splits_server = splitsServerArgument(value());
        } else if (arg == "--help" || arg == "-h") {
            line.help = true;
        } else if (arg == "--version") {
            line.version = true;
        } else {
            throw UsageError(std::string("unknown argument '") + arg + "'");
        }
    }
    return line;
}

}  // namespace ferundo
