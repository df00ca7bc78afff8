// Ферундо: start-up, then one frame after another until the window closes.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <future>
#include <string>
#include <vector>

#include "desktop/os/caption_process.hpp"
#include "desktop/frame_limiter.hpp"
#include "desktop/game_main.hpp"
#include "desktop/command_line.hpp"
#include "desktop/os/no_console.hpp"
#include "desktop/race/live_play.hpp"
#include "game/frame.hpp"

namespace {
// gameMain prints this after GAME_USAGE and a blank line. The text is separate from
// parseGameArguments, so a new or changed option has to be edited in both.
constexpr const char* HELP =
    "Plays Ферундо in a window.\n"
    "\n"
    "  --level N                 start on level N (1 to 5) instead of 5\n"
    "  --keys LIST               keys of your own for this session, e.g.\n"
    "                            left=J,right=L,jump=K,restart=R (each action\n"
    "                            once, each key for one action)\n"
    "  --splits-server HOST:PORT feed a split timer's server the run's game time\n"
    "  --help                    print this and exit\n"
    "  --version                 print the version and exit\n"
    "\n"
    "In play: A and D walk, Space jumps, R restarts, T shows the timer, G the\n"
    "ghost of the best run, F11 or Alt+Enter fullscreen.\n"
    "Practice: P in and out; F3 the next level, F5 keeps a state, F9 returns to\n"
    "it, F6 the next of four slots, F4 slow motion (50 %, 25 %), F7 pauses, F8\n"
    "one frame on. Every key but T, G and F11 can be your own: --keys or\n"
    "settings.ini, with left, right, jump, restart, practice, level, keep,\n"
    "return, slot, slow, pause and advance. See ferundo(6).\n";
}  // namespace

namespace ferundo {

// Returns 2 for a bad command line, 1 for a failure while starting or playing and 0 otherwise.
// Help and version are answered before any hook runs or window opens, and help wins when both are
// given.
int gameMain(int argc, char** argv, const GameHooks& hooks) {
    GameCommandLine line;
    try {
        // Skips the program's name; with argc 0 the minimum is 0, so the range is empty instead of
        // starting past its end.
        line = parseGameArguments(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
    } catch (const UsageError& e) {
        tellPlayer(std::string("ferundo: ") + e.what() + " (" + GAME_USAGE + ")\n", true);
        return 2;
    }
    if (line.help) {
        tellPlayer(std::string(GAME_USAGE) + "\n\n" + HELP, false, stdout);
        return 0;
    }
    if (line.version) {
        tellPlayer(std::string("ferundo ") + FERUNDO_VERSION + "\n", false, stdout);
        return 0;
    }
    // What is made in this block is destroyed before the handler below runs, so the game is
    // already down when the failure is told.
    try {
        // What the settings and the bests have to say, between frames.
        StandardErrorShown said;
        // The caption is drawn, in a process of its own, while SDL opens the window.
        std::future<Image> caption = captionAside(BUTTON_TEXT);
        if (hooks.before_window) hooks.before_window();
        // Takes over the caption and the options; neither may be used after this.
        LivePlay live(std::move(caption), std::move(line.live));
        FrameLimiter limiter;
        while (live.running()) {
            if (hooks.before_frame) hooks.before_frame();
            live.frame();
            said.show();
            // Last, because the work above counts against the wait: limitFrame sleeps only up to
            // the pacer's deadline, and not at all once that has passed.
            limiter.wait();
        }
        return 0;
    } catch (const std::exception& failure) {
        tellPlayer(std::string("ferundo: ") + failure.what() + "\n", true);
        return 1;
    }
}

}  // namespace ferundo
