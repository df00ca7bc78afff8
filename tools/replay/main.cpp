// ferundo-replay [--level N] [--shot F:PATH]... [SCRIPT]
// Replays a script of frames through the game's own frame code and prints one
// CSV line per frame. Status 2 for a wrong command line or script, 1 when a
// platform service fails.
#include <charconv>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "core/failure.hpp"
#include "tools/replay/caption.hpp"
#include "tools/replay/replay.hpp"
#include "tools/replay/script.hpp"

namespace {

using namespace ferundo;

// A wrong command line, an unreadable script file or a shot past the script's end; main answers it
// with the usage line and status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

constexpr const char* USAGE = "usage: ferundo-replay [--level N] [--shot F:PATH]... [SCRIPT]";

// Reads the whole text as a T or throws. "12x" fails because parsing stops before the x, a value
// too large for T fails by its error code, and "-1" fails for an unsigned T. `what` names the
// value in the message.
template <typename T>
T number(std::string_view text, const std::string& what) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) {
        throw UsageError(what + " '" + std::string(text) + "' is not an integer in range");
    }
    return value;
}

struct CommandLine {
    replay::Options options;
    std::string script = "-";
};

// Options and the script may come in either order, and a repeated --level overrides the earlier
// one while each --shot adds to the list.
CommandLine parseArguments(int argc, char** argv) {
    CommandLine line;
    bool have_script = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Takes the next argument and moves i past it, so the loop doesn't read an option's value
        // as an option or script.
        const auto value = [&]() -> std::string_view {
            if (i + 1 >= argc) throw UsageError(std::string(arg) + " needs a value");
            return argv[++i];
        };
        if (arg == "--level") {
            line.options.level = number<int>(value(), "level");
        } else if (arg == "--shot") {
            const std::string_view shot = value();
            // The first colon splits, so the path may hold more of them: "120:a:b.bmp" is frame
            // 120 and path "a:b.bmp". An empty frame part is left for number() to refuse.
            const std::size_t colon = shot.find(':');
            if (colon == std::string_view::npos || colon + 1 == shot.size()) {
                throw UsageError("--shot wants F:PATH, not '" + std::string(shot) + "'");
            }
            const auto frame = number<std::uint64_t>(shot.substr(0, colon), "shot frame");
            if (frame < 1) throw UsageError("shot frame must be at least 1");
            line.options.shots.push_back({frame, std::string(shot.substr(colon + 1))});
        } else if (arg == "--help" || arg == "-h") {
            std::cout << USAGE << "\n";
            std::exit(0);
        } else if (arg.size() > 1 && arg.front() == '-' && arg != "-") {
            throw UsageError("unknown option '" + std::string(arg) + "'");
        } else if (have_script) {
            throw UsageError("only one script, please; also got '" + std::string(arg) + "'");
        } else {
            // A lone "-" lands here too and counts as the one script.
            line.script = arg;
            have_script = true;
        }
    }
    return line;
}

std::string readScript(const std::string& path) {
    std::ostringstream text;
    if (path == "-") {
        text << std::cin.rdbuf();
    } else {
        std::ifstream file(path, std::ios::binary);
        if (!file) throw UsageError("cannot read " + path);
        text << file.rdbuf();
        if (file.bad()) throw UsageError("cannot read " + path);
    }
    // An empty file comes back as an empty string: inserting no characters sets failbit on `text`,
    // not on `file`, and str() still works.
    return std::move(text).str();
}

}  // namespace

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    try {
        const CommandLine line = parseArguments(argc, argv);
        const replay::Script script = replay::parseScript(readScript(line.script));
        // Checked before run() so that a shot out of reach fails before any CSV is printed: 61 for
        // a script of 60 frames stops here.
        for (const replay::Shot& shot : line.options.shots) {
            if (shot.frame > script.frames()) {
                throw UsageError("shot frame " + std::to_string(shot.frame) + " is beyond the script's " +
                                 std::to_string(script.frames()) + " frames");
            }
        }
        replay::run(script, line.options, replay::buttonCaption(), std::cout);
        // Flushed first, since a failed write of buffered rows may show in the stream's state only
        // then.
        std::cout.flush();
        if (!std::cout) {
            std::fprintf(stderr, "ferundo-replay: cannot write the CSV\n");
            return 1;
        }
        return 0;
    } catch (const UsageError& e) {
        std::fprintf(stderr, "ferundo-replay: %s (%s)\n", e.what(), USAGE);
        return 2;
    } catch (const replay::ScriptError& e) {
        std::fprintf(stderr, "ferundo-replay: %s\n", e.what());
        // The std::exception handler has to stay last: it would also catch a UsageError and turn
        // its status 2 into 1.
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ferundo-replay: %s\n", e.what());
        return 1;
    }
}
