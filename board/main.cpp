// ferundo-board: a board of runs, each verified by replaying it with the
// game's own rules; the page and the API on one origin.
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <string_view>
#include <thread>

#include "board/board.hpp"
#include "board/names.hpp"
#include "board/verify.hpp"

#ifndef FERUNDO_VERSION
// Must expand to a string literal: --version joins it to its neighbours at compile time, so a bare
// number or name from the build would not compile.
#define FERUNDO_VERSION "dev"
#endif
#ifndef FERUNDO_BOARD_WEB
// A string literal too, pasted into USAGE below; parse() also takes it as the web folder until
// --web names another.
#define FERUNDO_BOARD_WEB ""
#endif

namespace {

using ferundo::board::Options;

// The defaults in brackets are typed out by hand, apart from the web folder. Changing a default
// elsewhere means changing its text here as well.
constexpr const char* USAGE =
    "usage: ferundo-board [--listen HOST:PORT] [--database URL] [--web DIR] [--verifiers N]\n"
    "                     [--rate-limit N] [--queue-limit N] [--request-timeout SECONDS] [--max-connections N]\n"
    "                     [--connections-per-address N] [--max-in-flight MB] [--trusted-proxy CIDR]... [--no-api]\n"
    "                     [--confirm-live]\n"
    "       ferundo-board hide ID --reason TEXT | restore ID | ban NAME --reason TEXT | unban NAME | confirm ID\n"
    "                     [--by WHO] [--database URL]\n"
    "       ferundo-board reverify [--apply] | export | import  [--database URL]\n"
    "  --listen HOST:PORT       where to answer (127.0.0.1:8080; port 0 for any free one)\n"
    "  --database URL           sqlite:PATH or postgresql://… (sqlite:$XDG_DATA_HOME/ferundo/board.sqlite)\n"
    "  --web DIR                the page to serve beside the API (" FERUNDO_BOARD_WEB
    ")\n"
    "  --verifiers N            threads verifying runs (1; 0 only answers requests)\n"
    "  --rate-limit N           submissions a minute from one address (60; 0 for no limit)\n"
    "  --queue-limit N          runs of one key or address waiting for a verdict at once (3; 0 for no limit)\n"
    "  --request-timeout SECONDS  the longest one request may take to arrive (20)\n"
    "  --max-connections N      connections open at once, all clients together (1024)\n"
    "  --connections-per-address N  connections open at once from one address (32; 0 for no limit)\n"
    "  --max-in-flight MB       request bodies held at once, all together; past it 503 (96)\n"
    "  --trusted-proxy CIDR     a proxy whose X-Forwarded-For names the client (repeatable)\n"
    "  --no-api                 only verify runs, answering no requests\n"
    "  --confirm-live           live runs rank only once a moderator confirms them\n"
    "  hide, restore            take a run off every board and list, or put it back\n"
    "  ban, unban               take a name's runs off the boards and refuse its submissions, or stop\n"
    "  confirm                  confirm a live run (for --confirm-live)\n"
    "  reverify                 replay every stored run by this build's rules; --apply writes the changes\n"
    "  export, import           the whole board as JSON Lines to stdout, or from stdin into an empty database\n";

// Status 2 marks a wrong command line, while failures at work end with 1. It exits on the spot, so
// no catch in main() sees it and locals of the callers are not destroyed. Being noreturn, it lets
// dataHome() end without a return and parse() use a value right after its check.
[[noreturn]] void usage(const std::string& message) {
    std::cerr << "ferundo-board: " << message << '\n' << USAGE;
    std::exit(2);
}

// Reads a whole number from 0 to high, or ends the program through usage(). A caller that cannot
// take 0 has to refuse it itself, as --request-timeout and --max-connections do.
unsigned whole(std::string_view text, std::string_view option, unsigned high) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Three ways to fail: no digits or a number too big for unsigned sets error, trailing text
    // leaves end short, and high is the option's own cap. So "8080" passes for a port, while
    // "80x", "-1", an empty text and "70000" do not.
    if (error != std::errc{} || end != text.data() + text.size() || value > high) {
        usage(std::string(option) + " takes a whole number up to " + std::to_string(high) + ", not " +
              std::string(text));
    }
    return value;
}

std::filesystem::path dataHome() {
    // A relative XDG_DATA_HOME is passed over, as the XDG rules ask, and HOME is tried next:
    // HOME=/srv/board gives /srv/board/.local/share.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".local/share";
    usage("neither XDG_DATA_HOME nor HOME is set: name a database with --database");
}

// Words are read left to right and the first wrong one ends the program. A repeated option
// overwrites its earlier value, except --trusted-proxy, which adds to a list. --help and --version
// answer as soon as they are reached, before later words are looked at.
Options parse(int argc, char** argv) {
    Options options;
    options.web = FERUNDO_BOARD_WEB;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Moves i onto the value, so the loop's own ++i then steps past it. Call it once per
        // option: a second call would take the next word as well. The word is taken as it stands,
        // even when it begins with a dash.
        const auto value = [&]() -> std::string_view {
            if (i + 1 >= argc) usage(std::string(arg) + " needs a value");
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::cout << USAGE;
            std::exit(0);
        } else if (arg == "--version") {
            std::cout << "ferundo-board " FERUNDO_VERSION "\n";
            std::exit(0);
        } else if (arg == "--listen") {
            const std::string_view listen = value();
            // The last colon splits host from port, because an IPv6 host has colons of its own:
            // "[::1]:8080" gives "[::1]" and 8080. A text with no colon, or with nothing before
            // it, is refused.
            const std::size_t colon = listen.rfind(':');
            if (colon == std::string_view::npos || colon == 0)
                usage("--listen takes HOST:PORT, not " + std::string(listen));
            options.host = std::string(listen.substr(0, colon));
            // The brackets only set an IPv6 address apart from its port, so "[::1]" is kept as
            // "::1"; main() puts them back when it prints the address.
            if (options.host.size() > 2 && options.host.front() == '[' && options.host.back() == ']') {
                options.host = options.host.substr(1, options.host.size() - 2);
            }
            // Port 0 is let through on purpose: bind() then returns the port really taken, and
            // main() prints that one.
            options.port = static_cast<int>(whole(listen.substr(colon + 1), "--listen's port", 65535));
        } else if (arg == "--database") {
            options.database = value();
        } else if (arg == "--web") {
            options.web = value();
            // A page asked for by name must be there; the installed one may be missing.
            if (!std::filesystem::is_directory(options.web)) {
                std::cerr << "ferundo-board: --web " << options.web << " is no folder\n";
                std::exit(1);
            }
        } else if (arg == "--verifiers") {
            options.verifiers = whole(value(), arg, 256);
        } else if (arg == "--rate-limit") {
            options.rate_limit = whole(value(), arg, 1'000'000);
        } else if (arg == "--queue-limit") {
            options.queue_limit = whole(value(), arg, 1'000'000);
        } else if (arg == "--request-timeout") {
            const unsigned seconds = whole(value(), arg, 3600);
            if (seconds == 0) usage("--request-timeout takes 1 second or more");
            options.request_time = std::chrono::seconds(seconds);
        } else if (arg == "--max-connections") {
            options.max_connections = whole(value(), arg, 1'000'000);
            if (options.max_connections == 0) usage("--max-connections takes 1 or more");
        } else if (arg == "--connections-per-address") {
            options.connections_per_address = whole(value(), arg, 1'000'000);
        } else if (arg == "--max-in-flight") {
            const unsigned mb = whole(value(), arg, 1'000'000);
            if (mb < 50) usage("--max-in-flight takes 50 MB or more: one largest request and its reading must fit");
            // Megabytes to bytes: 96 becomes 100,663,296. The widening to size_t comes before the
            // shift, since in 32 bits 4096 << 20 would wrap to 0.
            options.max_in_flight = std::size_t{mb} << 20;
        } else if (arg == "--trusted-proxy") {
            const std::string_view text = value();
            const auto network = ferundo::board::parseNetwork(text);
            if (!network) usage("--trusted-proxy takes an address or CIDR (10.0.0.0/8, ::1), not " + std::string(text));
            // Added rather than replaced, so each --trusted-proxy names one more network.
            options.proxies.trusted.push_back(*network);
        } else if (arg == "--no-api") {
            options.api = false;
        } else if (arg == "--confirm-live") {
            options.confirm_live = true;
        } else {
            usage("unknown option " + std::string(arg));
        }
    }
    // Waits for the end of the loop because the two options may come in either order.
    if (!options.api && options.verifiers == 0) usage("--no-api with --verifiers 0 would do nothing");
    return options;
}

// Makes the folder, parents included, as a side effect, so callers ask for it only when no
// database was named. A folder already there is no error; one that cannot be made throws, and
// main() prints the reason.
std::string defaultDatabase() {
    const std::filesystem::path folder = dataHome() / "ferundo";
    std::filesystem::create_directories(folder);
    return "sqlite:" + (folder / "board.sqlite").string();
}

// Who acts, unless --by says: the login that ran the command (through sudo too).
std::string actor() {
    // SUDO_USER comes first because under sudo USER usually names the account switched to, not the
    // person who typed the command. Unset and empty variables are passed over alike.
    for (const char* variable : {"SUDO_USER", "USER", "LOGNAME"}) {
        if (const char* who = std::getenv(variable); who && *who) return who;
    }
    return "host";
}

// The operator's commands on the database, beside the boards that serve it.
int command(int argc, char** argv) {
    // main() calls this only when argv[1] is one of its COMMANDS, so the word exists and is known;
    // the command's own words start at 2.
    const std::string name = argv[1];
    std::string database, reason, by = actor();
    std::vector<std::string> words;
    bool apply = false;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(std::string(arg) + " needs a value");
            return argv[++i];
        };
        if (arg == "--database") {
            database = value();
        } else if (arg == "--reason" && (name == "hide" || name == "ban")) {
            // Options are tied to the commands that use them. One given to another command, such
            // as "hide ID --apply", falls through to the "--" branch below and is refused rather
            // than ignored.
            reason = value();
        } else if (arg == "--by" && name != "export" && name != "import") {
            by = value();
        } else if (arg == "--apply" && name == "reverify") {
            apply = true;
        } else if (arg.starts_with("--")) {
            usage(name + " takes no option " + std::string(arg));
        } else {
            words.emplace_back(arg);
        }
    }
    const bool takesTarget = name != "reverify" && name != "export" && name != "import";
    // Exactly one target, or none for the commands on the whole board. A name with a space must be
    // quoted in the shell: ban Big Dad arrives as two words and is refused.
    if (words.size() != (takesTarget ? 1u : 0u)) {
        // Both "ban" and "unban" end in "ban", and these two take a name; the other commands with
        // a target take a run's id.
        usage(takesTarget ? name + " takes one " + (name.ends_with("ban") ? "name" : "run's id")
                          : name + " takes no word");
    }
    if ((name == "hide" || name == "ban") && reason.empty()) usage(name + " needs --reason TEXT");
    // The database is touched only once the whole command line has passed, so a mistyped command
    // creates no folder and opens nothing.
    if (database.empty()) database = defaultDatabase();
    // The pool is declared before the store built on it, so it is destroyed after it.
    ferundo::board::Pool pool(ferundo::board::openDatabase(database));
    ferundo::board::Store store(pool);
    store.prepare();
    std::string target = takesTarget ? words[0] : "";
    if (name == "ban" || name == "unban") {
        // The name as the board stores it: composed, spaces trimmed.
        const auto checked = ferundo::board::checkName(target);
        // A name checkName() refuses gives a null pointer here and stays as typed, to be looked up
        // in that form. A good one is replaced by its composed form: "e" followed by U+0301
        // becomes the single letter U+00E9.
        if (const auto* fair = std::get_if<std::string>(&checked)) target = *fair;
    }
    // Stays empty on success. Otherwise it holds the store's message, which is printed at the end
    // with status 1. The reverify, export and import branches leave it alone; what they throw
    // reaches main().
    std::string failed;
    if (name == "hide") {
        failed = store.hide(target, reason, by);
        if (failed.empty()) std::cout << "hid run " << target << ": " << reason << '\n';
    } else if (name == "restore") {
        failed = store.restore(target, by);
        if (failed.empty()) std::cout << "restored run " << target << '\n';
    } else if (name == "ban") {
        failed = store.ban(target, reason, by);
        if (failed.empty()) std::cout << "banned " << target << ": " << reason << '\n';
    } else if (name == "unban") {
        failed = store.unban(target, by);
        if (failed.empty()) std::cout << "unbanned " << target << '\n';
    } else if (name == "confirm") {
        failed = store.confirm(target, by);
        if (failed.empty()) std::cout << "confirmed run " << target << '\n';
    } else if (name == "reverify") {
        std::int64_t replayed = 0, changed = 0;
        std::string after;
        // Goes through the runs in batches of up to 100, handing back the last id seen as the
        // place to go on from, until a batch comes back empty.
        for (;;) {
            const auto runs = store.judged(after, 100);
            if (runs.empty()) break;
            for (const auto& run : runs) {
                // Set before the continue below, so unchanged runs move the mark too. Otherwise a
                // batch without changes would be asked for again without end.
                after = run.id;
                ++replayed;
                const ferundo::board::Verdict verdict = ferundo::board::judge(run.script, run.level);
                // Words a stored verdict and a fresh one alike, so the two halves of the printed
                // line can be compared: "verified in 1200 frames" or "rejected: " and the reason.
                const auto said = [](bool verified, std::optional<std::int64_t> frames, const std::string& why) {
                    return verified ? "verified in " + std::to_string(frames.value_or(0)) + " frames"
                                    : "rejected: " + why;
                };
                const std::string was = said(run.status == "verified", run.frames, run.reason.value_or(""));
                const std::string now =
                    said(verdict.verified, static_cast<std::int64_t>(verdict.frames), verdict.reason);
                // The verdicts must agree first; then a verified run is compared by frames and
                // splits, a rejected one by its reason. A stored frame count or reason that is
                // missing equals no value, so such a run counts as changed. When only the splits
                // differ, the line shows the same frames on both sides.
                const bool same = (run.status == "verified") == verdict.verified &&
                                  (verdict.verified ? run.frames == static_cast<std::int64_t>(verdict.frames) &&
                                                          run.splits == verdict.splits
                                                    : run.reason == verdict.reason);
                if (same) continue;
                ++changed;
                const std::string line = run.id + ": " + was + ", now " + now;
                std::cout << line << '\n';
                // Without --apply the changes are only listed. With it, each is written as it is
                // found, along with who asked and a note of the old verdict, the new one and the
                // rules used.
                if (apply) store.rejudge(run.id, verdict, by, was + ", now " + now + " (" + verdict.rules + ")");
            }
        }
        std::cout << replayed << " runs replayed, " << changed << " changed" << (apply && changed ? ", written" : "")
                  << '\n';
    } else if (name == "export") {
        // Nothing else is printed in this branch, because stdout carries the data itself and an
        // extra line would end up in the saved file.
        store.dump(std::cout);
    } else if (name == "import") {
        const std::int64_t rows = store.load(std::cin);
        std::cout << "imported " << rows << " rows into " << pool.database().describe() << '\n';
    }
    if (!failed.empty()) {
        std::cerr << "ferundo-board: " << failed << '\n';
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        static const std::set<std::string_view> COMMANDS = {"hide",    "restore",  "ban",    "unban",
                                                            "confirm", "reverify", "export", "import"};
        // Only the first word can name a command. In "--database URL hide ID" the options are read
        // by parse(), which stops at "hide" as unknown.
        if (COMMANDS.contains(argv[1])) {
            try {
                return command(argc, argv);
            } catch (const std::exception& error) {
                std::cerr << "ferundo-board: " << error.what() << '\n';
                return 1;
            }
        }
    }
    Options options = parse(argc, argv);
    try {
        if (options.database.empty()) options.database = defaultDatabase();
        // SIGINT and SIGTERM end the board through one thread that waits for them.
        sigset_t signals;
        // Blocked before the board exists, because a new thread inherits the mask of the one that
        // starts it. A thread left unblocked could receive the signal, whose default action ends
        // the process at once. While blocked, a signal stays pending until the waiter takes it.
        sigemptyset(&signals);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);

        // Every connection is a descriptor: as many as the system lets us have.
        rlimit files{};
        // Raises the soft limit to the hard one, which needs no privilege. With a soft limit of
        // 1024, the default 1024 connections would not fit beside the files already open. If the
        // call fails, the board goes on with the limit it had.
        if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
            files.rlim_cur = files.rlim_max;
            setrlimit(RLIMIT_NOFILE, &files);
        }
        ferundo::board::Board board(options);
        // Binding comes before the waiter starts, so the return below leaves no running thread
        // behind, and the port is known when the address is printed. Without the API, 0 merely
        // passes the check.
        const int port = options.api ? board.bind() : 0;
        if (port < 0) {
            std::cerr << "ferundo-board: cannot listen on " << options.host << ':' << options.port << '\n';
            return 1;
        }
        // Takes one signal and ends. It uses signals and board by reference, so it has to be
        // joined before either goes away.
        std::thread waiter([&] {
            int signal = 0;
            sigwait(&signals, &signal);
            // A stop before run() is kept: run() sees it and ends at once.
            board.stop();
        });
        if (options.api) {
            const bool v6 = options.host.find(':') != std::string::npos;
            std::cout << "ferundo-board: http://" << (v6 ? "[" + options.host + "]" : options.host) << ':' << port
                      << "/ (" << board.database() << ')' << std::endl;
        } else {
            std::cout << "ferundo-board: verifying runs, answering no requests" << std::endl;
        }
        // Holds the main thread until the board is stopped, by the waiter or for a reason of its
        // own.
        board.run();
        // Wakes the waiter when the server ended for another reason.
        pthread_kill(waiter.native_handle(), SIGTERM);
        // If run() ended by itself, the waiter wakes on the SIGTERM sent above and calls stop() on
        // a board that has already finished, which is still alive at this point.
        waiter.join();
    } catch (const std::exception& error) {
        std::cerr << "ferundo-board: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
