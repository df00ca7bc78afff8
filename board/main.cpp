// ferundo-board: a board of runs, each verified by replaying it with the
// game's own rules; the page and the API on one origin.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string_view>
#include <thread>

#include "board/board.hpp"

#ifndef FERUNDO_VERSION
#define FERUNDO_VERSION "dev"
#endif
#ifndef FERUNDO_BOARD_WEB
#define FERUNDO_BOARD_WEB ""
#endif

namespace {

using ferundo::board::Options;

constexpr const char* USAGE =
    "usage: ferundo-board [--listen HOST:PORT] [--database URL] [--web DIR] [--verifiers N]\n"
    "                     [--rate-limit N] [--queue-limit N] [--request-timeout SECONDS] [--no-api]\n"
    "  --listen HOST:PORT       where to answer (127.0.0.1:8080; port 0 for any free one)\n"
    "  --database URL           sqlite:PATH or postgresql://… (sqlite:$XDG_DATA_HOME/ferundo/board.sqlite)\n"
    "  --web DIR                the page to serve beside the API (" FERUNDO_BOARD_WEB ")\n"
    "  --verifiers N            threads verifying runs (1; 0 only answers requests)\n"
    "  --rate-limit N           submissions a minute from one address (60; 0 for no limit)\n"
    "  --queue-limit N          runs of one key or address waiting for a verdict at once (3; 0 for no limit)\n"
    "  --request-timeout SECONDS  the longest one request may take to arrive (20)\n"
    "  --no-api                 only verify runs, answering no requests\n";

[[noreturn]] void usage(const std::string& message) {
    std::cerr << "ferundo-board: " << message << '\n' << USAGE;
    std::exit(2);
}

unsigned whole(std::string_view text, std::string_view option, unsigned high) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value > high) {
        usage(std::string(option) + " takes a whole number up to " + std::to_string(high) + ", not " +
              std::string(text));
    }
    return value;
}

std::filesystem::path dataHome() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".local/share";
    usage("neither XDG_DATA_HOME nor HOME is set: name a database with --database");
}

Options parse(int argc, char** argv) {
    Options options;
    options.web = FERUNDO_BOARD_WEB;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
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
            const std::size_t colon = listen.rfind(':');
            if (colon == std::string_view::npos || colon == 0) usage("--listen takes HOST:PORT, not " + std::string(listen));
            options.host = std::string(listen.substr(0, colon));
            if (options.host.size() > 2 && options.host.front() == '[' && options.host.back() == ']') {
                options.host = options.host.substr(1, options.host.size() - 2);
            }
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
        } else if (arg == "--no-api") {
            options.api = false;
        } else {
            usage("unknown option " + std::string(arg));
        }
    }
    if (!options.api && options.verifiers == 0) usage("--no-api with --verifiers 0 would do nothing");
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    Options options = parse(argc, argv);
    try {
        if (options.database.empty()) {
            const std::filesystem::path folder = dataHome() / "ferundo";
            std::filesystem::create_directories(folder);
            options.database = "sqlite:" + (folder / "board.sqlite").string();
        }
        // SIGINT and SIGTERM end the board through one thread that waits for them.
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);

        ferundo::board::Board board(options);
        const int port = options.api ? board.bind() : 0;
        if (port < 0) {
            std::cerr << "ferundo-board: cannot listen on " << options.host << ':' << options.port << '\n';
            return 1;
        }
        std::atomic<bool> ended = false;
        std::thread waiter([&] {
            int signal = 0;
            sigwait(&signals, &signal);
            // httplib forgets a stop that comes before it listens: asked again until the board has ended.
            while (!ended) {
                board.stop();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        if (options.api) {
            const bool v6 = options.host.find(':') != std::string::npos;
            std::cout << "ferundo-board: http://" << (v6 ? "[" + options.host + "]" : options.host) << ':' << port
                      << "/ (" << board.database() << ')' << std::endl;
        } else {
            std::cout << "ferundo-board: verifying runs, answering no requests" << std::endl;
        }
        board.run();
        ended = true;
        // Wakes the waiter when the server ended for another reason.
        pthread_kill(waiter.native_handle(), SIGTERM);
        waiter.join();
    } catch (const std::exception& error) {
        std::cerr << "ferundo-board: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
