// ferundo-replay [--level N] [--shot F:PATH]... [SCRIPT], and the live,
// window, link and times modes of its usage line.
// Replays a script of frames through the game's own frame code and prints one
// CSV line per frame. Status 2 for a wrong command line or script, 1 when a
// platform service fails.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "core/failure.hpp"
#include "replay/caption.hpp"
#include "replay/command_line.hpp"
#include "replay/console.hpp"
#ifdef FERUNDO_LIVE
#include "replay/live.hpp"
#include "replay/signals.hpp"
#endif
#include "race/run_times.hpp"
#include "replay/replay.hpp"
#ifdef FERUNDO_SUBMIT
#include "replay/submit.hpp"
#endif
#include "replay/times.hpp"
#include "replay/video.hpp"
#include "script/script.hpp"
#include "script/script_text.hpp"
#ifdef FERUNDO_LIVE
#include "script/link.hpp"
#endif

namespace {

using namespace ferundo;

// A wrong command line, or a script or ghost file that cannot be read. main prints it with the
// usage line and returns 2; its catch has to stand before the one for std::exception, which would
// give status 1.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

#ifdef _WIN32  // no FFmpeg there
// Leaves out --video, --scale and --submit. parseArguments does not ask for the platform, only
// which features were built in.
constexpr const char* USAGE =
    "usage: ferundo-replay [--window] [--level N] [--shot F:PATH]... [--ghost GHOST] [SCRIPT]"
    " | --record OUT [--force] [--level N] [--splits-server HOST:PORT] | --link [--level N] [--base URL] SCRIPT"
    " | --times [--level N] SCRIPT";
#else
constexpr const char* USAGE =
    "usage: ferundo-replay [--window | --video OUT [--scale K]] [--level N] [--shot F:PATH]... [--ghost GHOST]"
    " [SCRIPT] | --record OUT [--force] [--level N] [--splits-server HOST:PORT] | --link [--level N] [--base URL] "
    "SCRIPT"
    " | --times [--level N] SCRIPT | --submit URL --name NAME [--live] [SCRIPT]";
#endif
// Adjacent literals join into one string, so the conditional parts can drop whole options. Each of
// the two endings must carry its own semicolon.
constexpr const char* HELP =
    "Replays a script of frames through ferundo's own frame code and prints one\n"
    "CSV row per frame: frame,stage,lvl,angle,x,y,speed,on_ground.\n"
    "\n"
    "  --level N       start on level N instead of 5 (outside 1 to 5: the empty level)\n"
    "  --window        play the script in the game's window at the game's pace\n"
    "  --record OUT    play live in the game's window and keep the run in OUT as a\n"
    "                  script ('-': standard output, and no CSV)\n"
    "  --force         let --record replace an OUT that exists\n"
    "  --splits-server HOST:PORT  with --window or --record: feed a split timer's\n"
    "                  server the run's game time\n"
    "  --link          print a link that plays SCRIPT in the web page: '#run=', the\n"
    "                  script in raw deflate as base64url, and '&level=N' for N not 5\n"
    "  --base URL      the page's address to put before the link's '#run='\n"
#ifndef _WIN32  // no board client there
    "  --submit URL    send the run to the board at URL under --name NAME (the key\n"
    "                  in $XDG_CONFIG_HOME/ferundo/board-key) and print its verdict;\n"
    "                  a TAS, unless --live says it was played (recorded by --record)\n"
#endif
    "  --shot F:PATH   write the screen after frame F as a BMP picture\n"
    "  --ghost GHOST   race the run in GHOST in the pictures made: a translucent\n"
    "                  copy of the player's square, from the same start frame, while\n"
    "                  on the player's level; from the level its first comment names\n"
    "  --times         print, instead of the CSV, the run's splits: LEVEL,FRAMES for\n"
    "                  each level left, the time in play frames from the start frame\n"
#ifndef _WIN32
    "  --video OUT     also keep every frame in OUT, a video by its extension:\n"
    "                  .mp4 (H.264) or .webm (VP9) at 100 frames a second, or .gif\n"
    "                  in the game's own colours at 50: every second frame (GIF\n"
    "                  frame k, from 0, is CSV frame 2k + 2), shown 2 centiseconds,\n"
    "                  since browsers slow down shorter GIF frames\n"
    "  --scale K       enlarge the video K times (1 to 4), pixels kept square and sharp\n"
#endif
    "  --help          print this and exit\n"
    "  --version       print the version and exit\n"
    "  SCRIPT          the script to play; standard input when absent or '-'\n"
    "\n"
    "A script line is one frame holding, in any order: A, D, SPACE (held keys),\n"
    "move X Y, click X Y [B], wheel, quit, idle or -. 'N*' first repeats the line\n"
    "N times; '#' starts a comment. Status 2 for a wrong command line or script,\n"
#ifdef _WIN32
    "1 when a file cannot be written or the run ends before a shot.\n";
#else
    "1 when a file cannot be written or the run ends before a shot.\n"
    "See ferundo-replay(6).\n";
#endif

// Reads all of `text` as a T. std::from_chars skips no spaces and takes no '+', and the check of
// `end` refuses a tail, as in '5x'. A value too big for T sets `error`, and for an unsigned T a
// '-' is refused too. `what` names the value in the message.
template <typename T>
T number(std::string_view text, const std::string& what) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) {
        throw UsageError(what + " '" + std::string(text) + "' is not an integer in range");
    }
    return value;
}

// What parseArguments read. An empty optional means the option was absent, which differs from one
// given an empty value.
struct CommandLine {
    replay::Options options;
    std::string script = "-";
    // Tells a '-' that was typed from the default one, which main asks before it waits on a
    // console.
    bool have_script = false;
    bool window = false;
    std::optional<std::string> record;
    std::optional<std::string> video;
    // 0 stands for no --scale, as a typed 0 is refused; main then uses 1.
    int scale = 0;
    bool force = false;
    bool link = false;
    std::optional<std::string> base;
    std::optional<std::string> shown;  // --help or --version: print this, run nothing
    std::optional<std::string> splits_server;
    bool times = false;
    std::optional<std::string> ghost;
    // Tells a typed level from the default: only a typed one can contradict the script's first
    // comment.
    bool level_given = false;
};

// Reads the arguments from left to right and checks which go together only when all are known, so
// their order does not matter to those checks. --help and --version return at once, before the
// checks and before any later argument is read, though a mistake ahead of them still throws.
CommandLine parseArguments(int argc, char** argv) {
    CommandLine line;
    bool& have_script = line.have_script;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Takes the next argument as this option's value and moves `i` past it, so the loop does
        // not read it again. It is taken whatever it looks like: '--record --force' names a file
        // '--force'. Only options that need a value may call this.
        const auto value = [&]() -> std::string_view {
            if (i + 1 >= argc) throw UsageError(std::string(arg) + " needs a value");
            return argv[++i];
        };
        if (arg == "--level") {
            line.options.level = number<int>(value(), "level");
            line.level_given = true;
        } else if (arg == "--shot") {
            const std::string_view shot = value();
            // The first colon splits, so the path may hold more: '12:a:b.bmp' is frame 12 and path
            // 'a:b.bmp'. An empty path is refused here, an empty frame by number().
            const std::size_t colon = shot.find(':');
            if (colon == std::string_view::npos || colon + 1 == shot.size()) {
                throw UsageError("--shot wants F:PATH, not '" + std::string(shot) + "'");
            }
            const auto frame = number<std::uint64_t>(shot.substr(0, colon), "shot frame");
            // The run's first frame is 1, and firstShotAfter needs 0 free to mean no shot.
            if (frame < 1) throw UsageError("shot frame must be at least 1");
            line.options.shots.push_back({frame, std::string(shot.substr(colon + 1))});
        } else if (arg == "--window") {
            line.window = true;
        } else if (arg == "--record") {
            line.record = std::string(value());
        } else if (arg == "--video") {
            // value() runs while the message is built, so a second --video with nothing after it
            // is reported as needing a value.
            if (line.video) throw UsageError("only one --video, please; also got '" + std::string(value()) + "'");
            line.video = std::string(value());
        } else if (arg == "--scale") {
            line.scale = number<int>(value(), "scale");
            if (line.scale < 1 || line.scale > replay::MAX_VIDEO_SCALE) throw UsageError("scale must be 1 to 4");
        } else if (arg == "--force") {
            line.force = true;
        } else if (arg == "--link") {
            line.link = true;
        } else if (arg == "--splits-server") {
            line.splits_server = std::string(value());
        } else if (arg == "--base") {
            line.base = std::string(value());
        } else if (arg == "--times") {
            line.times = true;
        } else if (arg == "--ghost") {
            line.ghost = std::string(value());
        } else if (arg == "--help" || arg == "-h") {
            line.shown = std::string(USAGE) + "\n\n" + HELP;
            return line;
        } else if (arg == "--version") {
            line.shown = std::string("ferundo-replay ") + FERUNDO_VERSION + "\n";
            return line;
        } else if (arg.size() > 1 && arg.front() == '-' && arg != "-") {
            // A lone '-' does not come here: it goes on to be the script's name, meaning standard
            // input.
            throw UsageError("unknown option '" + std::string(arg) + "'");
        } else if (have_script) {
            throw UsageError("only one script, please; also got '" + std::string(arg) + "'");
        } else {
            line.script = arg;
            have_script = true;
        }
    }
    // Tests have_script, not the name, so that a typed '-' is refused too.
    if (line.record && (line.window || have_script || !line.options.shots.empty())) {
        throw UsageError("--record takes no script, --window or --shot");
    }
    if (line.force && !line.record) throw UsageError("--force goes with --record");
    if (line.link && (line.record || line.window || !line.options.shots.empty())) {
        throw UsageError("--link takes no --record, --window or --shot");
    }
    if (line.base && !line.link) throw UsageError("--base goes with --link");
    if (line.base && line.base->find('#') != std::string::npos) {
        throw UsageError("--base wants an address without a '#' part, not '" + *line.base + "'");
    }
    if (line.video && (line.window || line.record || line.link)) {
        throw UsageError("--video takes no --window, --record or --link");
    }
    if (line.scale != 0 && !line.video) throw UsageError("--scale goes with --video");
    if (line.splits_server && !line.window && !line.record) {
        throw UsageError("--splits-server goes with --window or --record");
    }
    if (line.times &&
        (line.window || line.record || line.video || line.link || !line.options.shots.empty() || line.ghost)) {
        throw UsageError("--times takes no --window, --video, --record, --link, --shot or --ghost");
    }
    if (line.ghost && (line.window || line.record || line.link)) {
        throw UsageError("--ghost takes no --window, --record or --link");
    }
    // The ghost is drawn into pictures only; with no shot or video it would appear nowhere.
    if (line.ghost && line.options.shots.empty() && !line.video) {
        throw UsageError("--ghost goes with --shot or --video");
    }
    // The default script counts as '-' too, so '--ghost -' needs a script file named. Reading one
    // of them would use up standard input and leave nothing for the other.
    if (line.ghost && *line.ghost == "-" && line.script == "-") {
        throw UsageError("--ghost and the script cannot both be standard input");
    }
    // '-' is standard output and replaces no file, so it needs no --force.
    if (line.record && *line.record != "-" && !line.force && std::filesystem::exists(replay::pathOf(*line.record))) {
        throw UsageError(*line.record + " exists; --force replaces it");
    }
#ifndef FERUNDO_LIVE
    // Every build parses these options, so one that lacks them can say why it refuses instead of
    // calling them unknown.
    if (line.window || line.record) throw UsageError("--window and --record need the desktop build");
    if (line.link) throw UsageError("--link needs the desktop build");
    if (line.video) throw UsageError("--video needs the desktop build");
#endif
#ifndef FERUNDO_VIDEO
    if (line.video) throw UsageError("--video is not in this build, made without FFmpeg's libraries");
#else
    // An empty answer means the extension is known; otherwise it is the reason to print, given
    // before any frame is played.
    if (line.video && !replay::unknownVideoExtension(*line.video).empty()) {
        throw UsageError(*line.video + ": " + replay::unknownVideoExtension(*line.video));
    }
#endif
    // A link of nothing typed is no one's run: say how it goes instead of waiting.
    if (line.link && !have_script && ::isatty(STDIN_FILENO) == 1) throw UsageError("--link wants a script");
    return line;
}

#ifdef FERUNDO_LIVE
// The typed HOST:PORT as an address, or nullopt without the option. It is called in the arguments
// of watch and record, so a malformed address throws before either of them opens a window or
// touches a file.
std::optional<ServerAddress> splitsServer(const CommandLine& line) {
    if (!line.splits_server) return std::nullopt;
    const auto address = serverAddress(*line.splits_server);
    if (!address) throw UsageError("--splits-server wants HOST:PORT, not '" + *line.splits_server + "'");
    return address;
}
#endif

// Whole blocks through C's stdio: a stream's character-by-character copy is
// slow under WebAssembly.
std::string readScript(const std::string& path) {
    // Closes only what was opened here: for '-' the pointer stays empty and stdin is left open.
    struct Close {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Close> opened;
    std::FILE* file = stdin;
    if (path != "-") {
        // Binary, so that scriptText gets the file's bytes with no line end changed on Windows.
        opened.reset(replay::openFile(path, "rb"));
        if (!opened) throw UsageError("cannot read " + path);
        file = opened.get();
    }
    std::string text;
    char block[1 << 16];
    // A short block does not end the loop, only a read of 0 bytes does. That happens both at the
    // end of the file and on an error, so ferror has to tell them apart afterwards.
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) text.append(block, n);
    if (std::ferror(file)) throw UsageError("cannot read " + path);
    return text;
}

// The earliest shot after frame `played`, or 0.
std::uint64_t firstShotAfter(const std::vector<replay::Shot>& shots, std::uint64_t played) {
    // For shots at 50, 200 and 120 with 100 frames played, 50 is passed over, 200 is taken and 120
    // then replaces it.
    std::uint64_t first = 0;
    for (const replay::Shot& shot : shots) {
        if (shot.frame > played && (first == 0 || shot.frame < first)) first = shot.frame;
    }
    return first;
}

}  // namespace

// Sets up the streams, hands --submit away, parses the rest and runs one mode. The script is
// checked whole before a replay writes its first row, so a wrong one leaves no partial CSV.
// Failures arrive as exceptions, and the catch blocks at the end choose the status.
int main(int argc, char** argv) {
    // Owns the pointers that argv means from here on, and on Windows the strings too, so it has to
    // live as long as main.
    replay::CommandLineArguments arguments(argc, argv);
    argc = arguments.count();
    argv = arguments.values();
    // Has to come before any input or output. std::cout may then keep a buffer apart from stdio's,
    // so the code below flushes it before it asks whether the writing worked.
    std::ios::sync_with_stdio(false);
    // Rows are small and many: one write per row would cost most of a run
    // under node, where each write is a call into JavaScript.
    static char out_buffer[1 << 16];
    // The buffer is static because stdout is still flushed at exit, when main's locals are gone.
    std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
    const replay::Console console;
    // Searched for ahead of parseArguments, which does not know --submit and would refuse it. It
    // may stand anywhere, and submit gets the whole command line.
    if (std::find(argv + 1, argv + argc, std::string_view("--submit")) != argv + argc) {
#ifdef FERUNDO_SUBMIT
        return replay::submit(argc, argv);
#else
        std::fprintf(stderr, "ferundo-replay: --submit is not in this build, made without cpp-httplib (%s)\n", USAGE);
        return 2;
#endif
    }
    try {
        CommandLine line = parseArguments(argc, argv);
        if (line.shown) {
            std::cout << *line.shown << std::flush;
            // A write that failed, on a full disk for one, shows only after the flush.
            return std::cout ? 0 : 1;
        }
        // A double click: nobody is there to type a script.
        if (!line.have_script && !line.record && console.typedInput()) {
            // Reached on Windows only, as typedInput is false elsewhere. A '-' typed on purpose
            // sets have_script and does wait for a script.
            std::fprintf(stderr, "%s\n\n%s", USAGE, replay::Console::howToStart());
            return 2;
        }
#ifdef FERUNDO_LIVE
        replay::ignoreFileSizeSignal();
        if (line.record) {
            // A signal ends the run after its frame, kept whole, and then the program as the signal would.
            const replay::StopSignals stop;
            // With '-' the script itself takes standard output, so there are no rows; the null
            // also picks the message below.
            std::ostream* csv = *line.record == "-" ? nullptr : &std::cout;
            replay::record(*line.record, line.options.level, replay::buttonCaption(), csv, splitsServer(line),
                           line.force);
            // Flushed first, as endIfCaught may end the program and rows still in the buffer would
            // be lost.
            std::cout.flush();
            stop.endIfCaught();
            if (!std::cout) {
                std::fprintf(stderr, "ferundo-replay: cannot write %s\n", csv ? "the CSV" : "the run");
                return 1;
            }
            return 0;
        }
#endif
        const std::string text = scriptText(readScript(line.script));
        // A recorded run names its start level: played from another, it is another run.
        if (const std::optional<int> named = startLevelOf(text)) {
            // A typed level equal to the named one passes. With none typed the named level wins,
            // and where the script names none, the typed or default level stays.
            if (line.level_given && line.options.level != *named) {
                throw UsageError("--level " + std::to_string(line.options.level) + " is not the start level " +
                                 std::to_string(*named) + " the script's first comment names");
            }
            line.options.level = *named;
        }
        // The level is settled by now for all that follows. printTimes takes the text itself, so
        // this mode leaves before parseScript.
        if (line.times) {
            replay::printTimes(text, line.options.level, std::cout);
            return 0;
        }
        const Script script = parseScript(text);
        if (line.ghost) {
            // Has to follow the level check above, since a ghost that names no level starts on the
            // run's.
            line.options.ghost = replay::ghostRun(readScript(*line.ghost), *line.ghost, line.options.level);
        }
#ifdef FERUNDO_LIVE
        // Only a script that plays makes a link.
        if (line.link) {
            const std::string link = runLink(text, line.options.level, line.base.value_or(""));
            // An empty reason means the link is accepted. A refusal is no UsageError, so it ends
            // with status 1 and no usage line.
            if (const std::string why = linkRefusal(text.size(), link.size()); !why.empty()) {
                throw std::runtime_error(why);
            }
            std::cout << link << "\n";
            std::cout.flush();
            return std::cout ? 0 : 1;
        }
#endif
        // How far the run came, for the shot check below. The ways to play form one if-else chain
        // across the conditional blocks: each built-in branch ends in else, so replay::run is the
        // last choice, or the only one when neither feature is built in.
        std::uint64_t played = 0;
#ifdef FERUNDO_VIDEO
        if (line.video) {
            // Without --scale the 0 becomes 1 here, the plain size.
            played = replay::renderVideo(script, line.options, {*line.video, std::max(line.scale, 1)},
                                         replay::buttonCaption(), std::cout);
        } else
#endif
#ifdef FERUNDO_LIVE
            if (line.window) {
            // SDL leaves a handler that is there alone: Ctrl-C ends the run after its frame, not as a close.
            const replay::StopSignals stop;
            played = replay::watch(script, line.options, replay::buttonCaption(), std::cout, splitsServer(line));
            // The rows have to be out before endIfCaught, as in the record branch.
            std::cout.flush();
            stop.endIfCaught();
        } else
#endif
            played = replay::run(script, line.options, replay::buttonCaption(), std::cout);
        std::cout.flush();
        if (!std::cout) {
            std::fprintf(stderr, "ferundo-replay: cannot write the CSV\n");
            return 1;
        }
        // The rows are the run's own either way; a shot it never reached is a failure told after them.
        if (const std::uint64_t missed = firstShotAfter(line.options.shots, played); missed != 0) {
            // Names the earliest missed shot only: after 100 frames with shots at 120 and 200, it
            // is 120.
            std::fprintf(stderr, "ferundo-replay: the run ended after frame %s, before the shot at %s\n",
                         std::to_string(played).c_str(), std::to_string(missed).c_str());
            return 1;
        }
        return 0;
    } catch (const UsageError& e) {
        // The one failure here that repeats the usage line; a wrong script line is told by its
        // number instead.
        std::fprintf(stderr, "ferundo-replay: %s (%s)\n", e.what(), USAGE);
        return 2;
    } catch (const ScriptError& e) {
        std::fprintf(stderr, "ferundo-replay: %s\n", e.what());
        return 2;
    } catch (const replay::GhostScriptError& e) {
        std::fprintf(stderr, "ferundo-replay: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        // Last, because it would also take a UsageError or GhostScriptError. What is left, such as
        // a refused link, gives status 1.
        std::fprintf(stderr, "ferundo-replay: %s\n", e.what());
        return 1;
    }
}
