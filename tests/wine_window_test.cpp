// The Windows build's real programs under Wine, in a virtual display of the
// test's own: driven with xdotool and checked by their pixels.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/image.hpp"
#include "desktop/sdl_image.hpp"
#include "menu/button.hpp"
#include "tests/files.hpp"
#include "tests/x11_close.hpp"
#include "world/level.hpp"
#include "world/player.hpp"

namespace ferundo {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::TempDir;
using namespace std::chrono_literals;

// As CMake runs Windows programs: the wrapper, then its Wine folder.
std::vector<std::string> underWine(const std::string& program, const std::vector<std::string>& args = {}) {
    // The order is fixed: the wrapper is the program that gets spawned, the Wine folder its first
    // argument and the Windows program its second, with `args` following for that program.
    std::vector<std::string> argv{FERUNDO_WINE, FERUNDO_WINE_PREFIX, program};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// A child in a process group of its own, always ended and reaped.
class Process {
public:
    // Spawns at once. The argument pointers point into `argv`'s own strings, which outlive the
    // call; the null pointer at the end marks where the list stops.
    Process(const std::vector<std::string>& argv, const std::string& display, const std::string& out,
            const std::string& err, int keep_fd = -1) {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // Without this flag the group set on the next line is ignored. Group 0 means one numbered
        // after the child's own pid, which lets the destructor signal `-pid_` and reach the
        // processes the child started in that group too, not the wrapper alone.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Input comes from /dev/null, so the child cannot wait on the test's terminal. Both output
        // files are emptied on opening, so what they hold comes from this run.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        (void)keep_fd;  // inherited as it is: not close-on-exec
        // Set in the test's own environment, which `environ` then hands to the child. Xvfb is
        // started with an empty name and leaves DISPLAY as it is.
        if (!display.empty()) ::setenv("DISPLAY", display.c_str(), 1);
        // On failure pid_ goes back to -1, which started() reports and the destructor takes as
        // nothing to end.
        if (posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    ~Process() {
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGKILL);
        // A child that exitWithin() has already reaped must not be waited for again, as its pid no
        // longer belongs to it.
        if (!status_) ::waitpid(pid_, nullptr, 0);
    }
    // Two copies would both kill and reap the same child.
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return pid_ > 0; }
    // Looks every 10 ms without blocking and gives nothing if the time runs out, leaving the child
    // running. Once reaped, the status is kept, so later calls return it straight away. An end by
    // signal counts as 128 plus its number, as in a shell: SIGKILL, 9, gives 137.
    std::optional<int> exitWithin(std::chrono::milliseconds timeout) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (!status_ && std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            } else {
                std::this_thread::sleep_for(10ms);
            }
        }
        return status_;
    }

private:
    pid_t pid_ = -1;
    // Empty until the child is reaped; this is also how the destructor knows whether it still has
    // to wait.
    std::optional<int> status_;
};

// Gives each test an X server and a folder of its own. SetUp() starts Xvfb and learns its display
// number, start() runs a program there and finds its window, and the helpers after that act on the
// window by its id or judge screenshots of it. They need start() to have filled window_ first.
class WineWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        int fds[2];
        // Xvfb picks a free display itself and writes its number, ended by a newline, to the
        // descriptor named by -displayfd. The pipe's write end is inherited by Xvfb for that.
        ASSERT_EQ(::pipe(fds), 0);
        xvfb_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                               "1280x800x24", "-nolisten", "tcp", "-noreset"},
                      "", "/dev/null", "/dev/null", fds[1]);
        ::close(fds[1]);
        std::string number;
        // Reads the number a byte at a time up to the newline, waiting up to 5 seconds for each
        // byte. As this process has closed its own write end, an Xvfb that dies early ends the
        // loop by end of file, and the empty number fails the check below.
        pollfd pfd{fds[0], POLLIN, 0};
        char c = 0;
        while (::poll(&pfd, 1, 5000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        display_ = ":" + number;
    }

    void start(const std::vector<std::string>& argv) {
        program_.emplace(argv, display_, dir_.file("out"), dir_.file("err"));
        ASSERT_TRUE(program_->started());
        // Up to 300 tries with 50 ms between them: at least 15 seconds for Wine to come up and
        // show the window.
        for (int i = 0; i < 300 && window_.empty(); ++i) {
            window_ = run("xdotool search --name '^Ферундо$'");
            if (window_.empty()) std::this_thread::sleep_for(50ms);
        }
        // xdotool prints one id to a line when several windows match; the first is taken.
        window_ = window_.substr(0, window_.find('\n'));
        ASSERT_FALSE(window_.empty()) << "no window; it said: " << slurp(dir_.file("err"));
    }

    // Runs a shell command on the test's display and returns what it printed. Its error output and
    // exit status are dropped, so a failed command shows up as empty or missing output.
    std::string run(const std::string& command) const {
        std::string out;
        if (FILE* pipe = ::popen(("DISPLAY=" + display_ + " " + command + " 2>/dev/null").c_str(), "r")) {
            char buffer[4096];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
            ::pclose(pipe);
        }
        return out;
    }
    void xdotool(const std::string& args) const { run("xdotool " + args); }
    // The coordinates count from the window's own corner, so they match those of the pixels in a
    // screenshot.
    void pointAt(int x, int y) const {
        xdotool("mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y));
    }

    Image screenshot() const {
        const fs::path shot = dir_.path / "shot.bmp";
        // The last shot goes first: if `import` fails, there is then no file to load and the
        // result is a 1x1 image, not an old picture taken for a new one.
        fs::remove(shot);
        run("import -window " + window_ + " bmp3:" + shot.string());
        const SurfacePtr bmp(SDL_LoadBMP(shot.c_str()));
        return bmp ? imageOf(bmp.get()) : Image(1, 1);
    }

    // Takes screenshots until one satisfies `shows`, with at least one try however short the
    // timeout. Shots of another size than 1000x650 are passed over, so `shows` may read any pixel
    // in that range without checking.
    bool eventually(const std::function<bool(const Image&)>& shows, std::chrono::milliseconds timeout = 5000ms) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        do {
            if (const Image shot = screenshot(); shot.width() == 1000 && shot.height() == 650 && shows(shot)) {
                return true;
            }
            std::this_thread::sleep_for(30ms);
        } while (std::chrono::steady_clock::now() < until);
        return false;
    }

    static bool same(const Image& a, const Image& b) {
        // Sizes first, so that the loops below stay inside both images.
        if (a.width() != b.width() || a.height() != b.height()) return false;
        for (int r = 0; r < a.height(); ++r) {
            for (int c = 0; c < a.width(); ++c) {
                if (!(a.pixel(c, r) == b.pixel(c, r))) return false;
            }
        }
        return true;
    }
    static bool playing(const Image& shot) {
        // One point each of the background, the left wall and the cup, which level_test.cpp places
        // at (500, 630), 75 by 5.
        return shot.pixel(300, 300) == WHITE && shot.pixel(10, 300) == BLACK && shot.pixel(520, 632) == CUP_YELLOW;
    }
    // Goes column by column from the left, so the first hit is the player's left edge. With no
    // player in the picture it gives -1, which fails the tests' `> 80` as well as their `== 50`.
    static int playerLeft(const Image& shot) {
        for (int c = 0; c < shot.width(); ++c) {
            for (int r = 0; r < shot.height(); ++r) {
                if (shot.pixel(c, r) == PLAYER_GREEN) return c;
            }
        }
        return -1;
    }

    // Closes the window as a window manager would; Wine may take a while to
    // let go of a window with no manager to answer it.
    std::optional<int> closeAndWait() {
        // window_ is the decimal id xdotool printed; it must not be empty here, as std::stoul
        // throws on that.
        EXPECT_TRUE(testing::sendDeleteWindow(display_, std::stoul(window_)));
        return program_->exitWithin(15s);
    }

    // Members are destroyed from the last to the first: the program is ended before its X server,
    // and the folder with their files goes after both.
    TempDir dir_;
    std::optional<Process> xvfb_;
    std::string display_;
    std::optional<Process> program_;
    std::string window_;
};

TEST_F(WineWindowTest, TheCaptionIsDrawnAClickStartsPlayDWalksAndClosingEndsWith0) {
    start(underWine(FERUNDO_WINDOWS_GAME));
    // Away from the button, which must then show its unhovered colour. (505, 330) is just inside
    // its corner, clear of the caption.
    pointAt(100, 100);
    ASSERT_TRUE(eventually([](const Image& s) { return s.pixel(505, 330) == LIGHTGREEN; })) << slurp(dir_.file("err"));
    const Image menu = screenshot();
    int ink = 0, stray = 0;
    for (int r = 325; r < 525; ++r) {
        for (int c = 500; c < 700; ++c) {
            const Color p = menu.pixel(c, r);
            if (p == BLACK) {
                ++ink;
                // The caption must keep within 60 pixels of the button's centre (600, 425) across
                // and 25 down: ink at column 660 is in place, at 661 stray.
                stray += std::abs(c - 600) > 60 || std::abs(r - 425) > 25;
            } else {
                // A pixel is either ink or plain button, so a caption with blended edges fails
                // here.
                ASSERT_EQ(p, LIGHTGREEN) << c << "," << r;
            }
        }
    }
    EXPECT_GT(ink, 300) << "the caption is missing or drawn as boxes";
    EXPECT_EQ(stray, 0);

    pointAt(600, 400);
    // The hover colour shows that the game has seen the pointer arrive before the click is sent.
    ASSERT_TRUE(eventually([](const Image& s) { return s.pixel(505, 330) == GREEN; }));
    xdotool("click 1");
    ASSERT_TRUE(eventually(playing));
    ASSERT_TRUE(eventually(
        [](const Image& s) {
            // The player at rest at its starting place: left edge at 50, top row at 600 and
            // background right above it.
            return playerLeft(s) == 50 && s.pixel(50, 600) == PLAYER_GREEN && s.pixel(50, 599) == WHITE;
        },
        8000ms));
    xdotool("keydown d");
    std::this_thread::sleep_for(500ms);
    xdotool("keyup d");
    // From 50, this asks for more than 30 pixels of walking.
    EXPECT_TRUE(eventually([](const Image& s) { return playerLeft(s) > 80; }));

    EXPECT_EQ(closeAndWait(), std::optional<int>(0)) << slurp(dir_.file("err"));
    EXPECT_EQ(slurp(dir_.file("err")), "");
}

TEST_F(WineWindowTest, AWatchedScriptEndsOnTheNativeShotWithTheNativeRows) {
    // It plays to the cup's level and comes to rest: the window keeps its last picture.
    const std::string script = dir_.file("run.txt");
    std::ofstream(script) << "move 300 300\n20*\nclick 650 500\n112*\n60* D\n600*\n";
    // One term for each line of the script, 794 in all, so the native shot is of the last frame.
    const int frames = 1 + 20 + 1 + 112 + 60 + 600;
    ASSERT_EQ(std::system((std::string(FERUNDO_REPLAY) + " --shot " + std::to_string(frames) + ":" +
                           dir_.file("native.bmp") + " " + script + " > " + dir_.file("native.csv"))
                              .c_str()),
              0);
    start(underWine(FERUNDO_WINDOWS_REPLAY, {"--window", script}));
    const SurfacePtr bmp(SDL_LoadBMP(dir_.file("native.bmp").c_str()));
    ASSERT_TRUE(bmp);
    const Image native = imageOf(bmp.get());
    EXPECT_TRUE(eventually([&](const Image& s) { return same(s, native); }, 15000ms)) << slurp(dir_.file("err"));
    // Nothing closes the window here: the tool must end by itself once the script is over.
    ASSERT_EQ(program_->exitWithin(20s), std::optional<int>(0)) << slurp(dir_.file("err"));
    EXPECT_EQ(slurp(dir_.file("out")), slurp(dir_.file("native.csv")));
}

TEST_F(WineWindowTest, ARecordingUnderANonAsciiNameIsSavedOverAndOverAndReplaysAsPlayed) {
    const std::string out = dir_.file("запись.txt");
    start(underWine(FERUNDO_WINDOWS_REPLAY, {"--record", out}));
    pointAt(600, 400);
    xdotool("click 1");
    xdotool("keydown d");
    std::this_thread::sleep_for(2500ms);  // two saves at least, the second over the first
    xdotool("keyup d");
    ASSERT_EQ(closeAndWait(), std::optional<int>(0)) << slurp(dir_.file("err"));
    EXPECT_EQ(slurp(dir_.file("err")), "");
    // No partly written file may be left beside the recording.
    EXPECT_FALSE(fs::exists(out + ".partial"));
    ASSERT_EQ(std::system((std::string(FERUNDO_REPLAY) + " '" + out + "' > " + dir_.file("native.csv")).c_str()), 0);
    const std::string played = slurp(dir_.file("out"));
    // Makes sure the run was long enough for the comparison below to mean something.
    EXPECT_GT(std::count(played.begin(), played.end(), '\n'), 200);
    EXPECT_EQ(played, slurp(dir_.file("native.csv")));
}

TEST_F(WineWindowTest, WithoutAFontForTheCaptionTheGameSaysSoAndExits1) {
    // Wine's fonts folder has none of the fonts looked for: only the one beside the game.
    const fs::path alone = dir_.path / "alone" / "ferundo.exe";
    // The new folder gets the program alone, with no font beside it.
    fs::create_directories(alone.parent_path());
    fs::copy_file(FERUNDO_WINDOWS_GAME, alone);
    // Not through start(), which would wait for a window and fail the test when none came.
    program_.emplace(underWine(alone.string()), display_, dir_.file("out"), dir_.file("err"));
    EXPECT_EQ(program_->exitWithin(30s), std::optional<int>(1));
    // The game's one line is text, ended as Windows ends text; only the replay tool's streams are binary.
    EXPECT_EQ(slurp(dir_.file("err")),
              "ferundo: cannot open the button font: no installed font has glyphs for \"Начать\"\r\n");
}

}  // namespace
}  // namespace ferundo
