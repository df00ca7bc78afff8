#pragma once

// What the window tests share: their child processes, a virtual X display of
// their own, commands and screenshots against it, the fixture every test on
// such a display starts from, and reading the game's shots.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/image.hpp"
#include "desktop/sdl_image.hpp"
#include "menu/button.hpp"
#include "tests/support/files.hpp"
#include "tests/support/wait.hpp"
#include "tests/support/x11_window.hpp"
#include "world/level.hpp"
#include "world/player.hpp"

extern char** environ;

namespace ferundo::testing {

// How a child starts: its X display, where its output goes, and its
// environment. The test's own environment is left as it is.
struct Launch {
    std::optional<std::string> display = std::nullopt;  // none: no DISPLAY at all
    std::string out = "/dev/null";
    std::string err = "/dev/null";
    std::vector<std::string> env = {};  // adds to the environment, or replaces what it names
};

// Whether `env` names the variable `name`.
inline bool names(const std::vector<std::string>& env, const std::string& name) {
    for (const auto& e : env) {
        if (e.starts_with(name + "=")) return true;
    }
    return false;
}

// A child process that is always ended and reaped, even when a test fails.
class Process {
public:
    Process(const std::vector<std::string>& argv, Launch launch = {}) {
        // Settings and bests of its own, never the account's: a child that
        // keeps a best or remembers the timer changes no other test's game.
        if (!names(launch.env, "XDG_CONFIG_HOME") && !names(launch.env, "XDG_DATA_HOME")) {
            own_files_.emplace();
            launch.env.push_back("XDG_CONFIG_HOME=" + own_files_->file("config"));
            launch.env.push_back("XDG_DATA_HOME=" + own_files_->file("data"));
        }
        std::vector<std::string> env;
        const auto replaced = [&](const char* e) {
            if (std::strncmp(e, "DISPLAY=", 8) == 0) return true;
            for (const auto& x : launch.env) {
                if (std::strncmp(e, x.c_str(), x.find('=') + 1) == 0) return true;
            }
            return false;
        };
        for (char** e = environ; *e != nullptr; ++e) {
            if (!replaced(*e)) env.emplace_back(*e);
        }
        if (launch.display) env.push_back("DISPLAY=" + *launch.display);
        env.insert(env.end(), launch.env.begin(), launch.env.end());
        std::vector<char*> args, envp;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        args.push_back(nullptr);
        envp.push_back(nullptr);
        // A group of its own, so that ending it ends what it started too.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, launch.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, launch.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    ~Process() {
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGKILL);
        if (!status_) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return pid_ > 0; }
    void signal(int number) const { ::kill(pid_, number); }

    // The exit status, once the process has ended within `timeout`.
    std::optional<int> exitWithin(std::chrono::milliseconds timeout = PATIENCE) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (!status_) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            } else if (std::chrono::steady_clock::now() > until) {
                break;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        return status_;
    }

private:
    std::optional<TempDir> own_files_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Xvfb on a display number it picks itself (-displayfd), so tests never
// collide. The name is empty when it did not start.
class VirtualDisplay {
public:
    explicit VirtualDisplay(const std::string& screen = "1280x800x24") {
        int fds[2];
        if (::pipe(fds) != 0) return;
        // The pipe's end is inherited as it is: not close-on-exec.
        xvfb_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                                               "-nolisten", "tcp", "-noreset"});
        ::close(fds[1]);
        std::string number;
        pollfd pfd{fds[0], POLLIN, 0};
        char c = 0;
        while (::poll(&pfd, 1, 5000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) name_ = ":" + number;
    }
    const std::string& name() const { return name_; }

private:
    std::optional<Process> xvfb_;
    std::string name_;
};

// Output of a command run against `display`.
inline std::string runOn(const std::string& display, const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(("DISPLAY=" + display + " " + command + " 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// What `window` (an id, or "root" for the whole screen) shows on `display`,
// taken through the file `shot`; 1 x 1 when there is no picture.
inline Image windowShot(const std::string& display, const std::string& window, const std::filesystem::path& shot) {
    std::filesystem::remove(shot);
    runOn(display, "import -window " + window + " bmp3:" + shot.string());
    const SurfacePtr bmp(SDL_LoadBMP(shot.c_str()));
    return bmp ? imageOf(bmp.get()) : Image(1, 1);
}

// The first window that `xdotool search <search>` finds on `display`
// within `bound`; "" if none.
inline std::string findWindow(const std::string& display, const std::string& search,
                              std::chrono::milliseconds bound = PATIENCE) {
    std::string found;
    waitUntil([&] { return !(found = runOn(display, "xdotool search " + search)).empty(); }, bound,
              std::chrono::milliseconds(50));
    return found.substr(0, found.find('\n'));
}

// Whether two pictures are the same, pixel for pixel.
inline bool same(const Image& a, const Image& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (!(a.pixel(x, y) == b.pixel(x, y))) return false;
        }
    }
    return true;
}

// A shot of the game's window in play: the field, its wall and the cup.
inline bool playing(const Image& shot) {
    return shot.pixel(300, 300) == WHITE && shot.pixel(10, 300) == BLACK && shot.pixel(520, 632) == CUP_YELLOW;
}

// Every test on an X display of its own: a scratch folder, the display,
// and the program it drives there with its window. A test's own SetUp
// calls this one's first and stops at its fatal failure.
class XWindowTest : public ::testing::Test {
protected:
    explicit XWindowTest(const std::string& screen = "1280x800x24") : display_(screen) {}

    void SetUp() override { ASSERT_FALSE(display_.name().empty()) << "Xvfb did not start"; }

    // Starts `argv` on this test's display, as `launch` says otherwise, and
    // waits for its window, the first that `xdotool search <search>` finds.
    // The window's id; "" if none came.
    const std::string& start(const std::vector<std::string>& argv, const std::string& search, Launch launch = {}) {
        launch.display = display_.name();
        program_.emplace(argv, std::move(launch));
        window_ = program_->started() ? findWindow(display_.name(), search) : "";
        return window_;
    }

    // Output of a command run against this test's display.
    std::string run(const std::string& command) const { return runOn(display_.name(), command); }
    void xdotool(const std::string& args) const { run("xdotool " + args); }
    void pointAt(int x, int y) const {
        xdotool("mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y));
    }
    Image screenshot() const { return windowShot(display_.name(), window_, dir_.path / "shot.bmp"); }
    // Takes screenshots of the game's 1000 x 650 window until one satisfies
    // `shows`, for at most `timeout`.
    bool eventually(const std::function<bool(const Image&)>& shows,
                    std::chrono::milliseconds timeout = PATIENCE) const {
        return waitUntil(
            [&] {
                const Image shot = screenshot();
                return shot.width() == 1000 && shot.height() == 650 && shows(shot);
            },
            timeout, std::chrono::milliseconds(20));
    }
    // Clicks the button once the menu shows, again if play did not start;
    // `then` is more for xdotool right after the click.
    bool startPlay(const std::string& then = "") const {
        // The menu, the pointer over its button or not.
        eventually([](const Image& s) { return s.pixel(505, 330) == LIGHTGREEN || s.pixel(505, 330) == GREEN; });
        for (int attempt = 0; attempt < 3; ++attempt) {
            xdotool("mousemove --window " + window_ + " 600 400 click 1 " + then);
            if (eventually(playing, PATIENCE / 3)) return true;
        }
        return false;
    }
    void closeWindow() const { ASSERT_TRUE(sendDeleteWindow(display_.name(), std::stoul(window_))); }

    TempDir dir_;
    VirtualDisplay display_;
    std::optional<Process> program_;
    std::string window_;
};

// The player's leftmost column in a shot, or -1.
inline int playerLeft(const Image& shot) {
    for (int c = 0; c < shot.width(); ++c) {
        for (int r = 0; r < shot.height(); ++r) {
            if (shot.pixel(c, r) == PLAYER_GREEN) return c;
        }
    }
    return -1;
}

// The start button on screen: its caption's black pixels, those far from the
// centre (600, 425) where the caption lies, and the first pixel that is
// neither black nor the button's fill.
struct ButtonInk {
    int ink = 0;
    int stray = 0;
    std::optional<Point> foreign;
};
inline ButtonInk buttonInk(const Image& shot, Color fill) {
    ButtonInk found;
    for (int r = 325; r < 525; ++r) {
        for (int c = 500; c < 700; ++c) {
            const Color p = shot.pixel(c, r);
            if (p == BLACK) {
                ++found.ink;
                found.stray += std::abs(c - 600) > 60 || std::abs(r - 425) > 25;
            } else if (p != fill && !found.foreign) {
                found.foreign = Point{c, r};
            }
        }
    }
    return found;
}

}  // namespace ferundo::testing
