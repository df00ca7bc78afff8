// The real game in a real X window on a virtual display, driven by synthetic
// pointer and keys and checked by screenshot. Real time and real input are not
// frame-exact, so these tests check what a player sees, with short bounded waits.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/image.hpp"
#include "desktop/sdl_image.hpp"
#include "desktop/picture_placement.hpp"
#include "menu/button.hpp"
#include "tests/support/files.hpp"
#include "tests/support/wayland_probe.hpp"
#include "tests/support/x11_window.hpp"
#include "tests/support/x_display.hpp"
#include "world/level.hpp"
#include "world/player.hpp"

namespace ferundo {
namespace {

namespace fs = std::filesystem;
using testing::buttonInk;
using testing::ButtonInk;
using testing::Launch;
using testing::PATIENCE;
using testing::playerLeft;
using testing::playing;
using testing::Process;
using testing::runOn;
using testing::same;
using testing::slurp;
using testing::TempDir;
using testing::windowShot;
using namespace std::chrono_literals;

// The headless replay's picture after `frame` frames of `script`.
Image headlessShot(const TempDir& dir, const std::string& script, int frame) {
    std::ofstream(dir.file("script.txt")) << script;
    const std::string command = std::string(FERUNDO_REPLAY) + " --shot " + std::to_string(frame) + ":" +
                                dir.file("replay.bmp") + " " + dir.file("script.txt") + " > /dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    const SurfacePtr bmp(SDL_LoadBMP(dir.file("replay.bmp").c_str()));
    return bmp ? imageOf(bmp.get()) : Image(1, 1);
}

class WindowTest : public testing::XWindowTest {
protected:
    explicit WindowTest(const std::string& screen = "1280x800x24", std::string game = FERUNDO_GAME)
        : XWindowTest(screen), game_binary_(std::move(game)) {}

    void SetUp() override {
        XWindowTest::SetUp();
        if (HasFatalFailure()) return;
        prepare();
        ASSERT_FALSE(
            start({game_binary_}, "--classname ferundo", Launch{.err = dir_.file("err"), .env = gameEnvironment()})
                .empty())
            << "no window; the game said: " << slurp(dir_.path / "err");
    }

    // What the display needs before the game starts.
    virtual void prepare() {}
    virtual std::vector<std::string> gameEnvironment() const { return {}; }

    static bool inMenu(const Image& shot) {
        return shot.pixel(505, 330) == LIGHTGREEN && shot.pixel(300, 300) == BLACK;
    }

    std::string game_binary_;
};

TEST_F(WindowTest, TheWindowIsNamedSizedAndFixed) {
    EXPECT_NE(run("xprop -id " + window_ + " _NET_WM_NAME").find("\"Ферундо\""), std::string::npos);
    const std::string info = run("xwininfo -id " + window_);
    EXPECT_NE(info.find("Width: 1000\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 650\n"), std::string::npos) << info;
    const std::string hints = run("xprop -id " + window_ + " WM_NORMAL_HINTS");
    EXPECT_NE(hints.find("minimum size: 1000 by 650"), std::string::npos) << hints;
    EXPECT_NE(hints.find("maximum size: 1000 by 650"), std::string::npos) << hints;
}

TEST_F(WindowTest, TheMenuButtonAndItsHover) {
    pointAt(100, 100);
    ASSERT_TRUE(eventually(inMenu));
    const ButtonInk button = buttonInk(screenshot(), LIGHTGREEN);
    ASSERT_FALSE(button.foreign) << button.foreign->x << "," << button.foreign->y;
    EXPECT_GT(button.ink, 100);
    EXPECT_EQ(button.stray, 0);

    pointAt(699, 524);
    EXPECT_TRUE(eventually([](const Image& s) { return s.pixel(505, 330) == GREEN && s.pixel(699, 524) == GREEN; }));
    pointAt(700, 524);
    EXPECT_TRUE(eventually(inMenu));
}

TEST_F(WindowTest, ALeftPressOnTheButtonStartsPlay) {
    pointAt(600, 400);
    ASSERT_TRUE(eventually([](const Image& s) { return s.pixel(505, 330) == GREEN; }));
    xdotool("click 1");
    ASSERT_TRUE(eventually(playing));
    // The player rises from (50, 600) in its opening hop.
    EXPECT_TRUE(eventually([](const Image& s) { return playerLeft(s) == 50 && s.pixel(60, 629) == WHITE; }));
}

TEST_F(WindowTest, AWheelStepOnTheButtonStartsPlay) {
    pointAt(600, 400);
    ASSERT_TRUE(eventually([](const Image& s) { return s.pixel(505, 330) == GREEN; }));
    xdotool("click 4");
    EXPECT_TRUE(eventually(playing));
}

TEST_F(WindowTest, APressBesideTheButtonDoesNothing) {
    pointAt(400, 400);
    xdotool("click 1");
    pointAt(700, 524);
    xdotool("click 1");
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(inMenu(screenshot()));
}

TEST_F(WindowTest, DWalksRightAndAStopsShortOfTheLeftWall) {
    ASSERT_TRUE(startPlay());  // a click before the menu is drawn is no press
    // The opening hop must have landed: a landing beside the wall with A held
    // would slip the player through it. A loaded machine may be slow to land.
    std::this_thread::sleep_for(1000ms);
    ASSERT_TRUE(eventually([](const Image& s) {
        return playerLeft(s) == 50 && s.pixel(50, 600) == PLAYER_GREEN && s.pixel(50, 599) == WHITE;
    }));
    xdotool("keydown d");
    const bool walked = eventually([](const Image& s) { return playerLeft(s) > 80; });
    xdotool("keyup d");
    ASSERT_TRUE(walked) << "D did not walk the player right";
    const int right = playerLeft(screenshot());
    xdotool("keydown a");
    const bool stopped = eventually([](const Image& s) { return playerLeft(s) == 26; });
    xdotool("keyup a");
    EXPECT_TRUE(stopped) << "the player walked from x " << right;
}

TEST_F(WindowTest, AKeyHeldWhenFocusIsLostDoesNotStick) {
    ASSERT_TRUE(startPlay());             // a click before the menu is drawn is no press
    std::this_thread::sleep_for(1500ms);  // the opening hop lands
    xdotool("windowfocus " + window_);    // as a window manager gives it
    xdotool("keydown d");
    ASSERT_TRUE(eventually([](const Image& s) { return playerLeft(s) > 60; }));
    // Focus goes elsewhere while D is still down, and so do the key's repeats:
    // the pointer leaves too, since the root window's keys go to the window under it.
    const std::string root = run("xwininfo -root");
    const std::size_t from = root.find("Window id: ") + 11;
    xdotool("mousemove 1275 795 windowfocus " + root.substr(from, root.find(' ', from) - from));
    // A stuck key walks the player on to the right wall (x 950) and rests it there.
    int stopped_at = playerLeft(screenshot());
    testing::waitUntil(
        [&] {
            const int before = stopped_at;
            std::this_thread::sleep_for(200ms);
            return (stopped_at = playerLeft(screenshot())) == before;
        },
        PATIENCE, 0ms);
    xdotool("keyup d");
    EXPECT_LT(stopped_at, 900) << "the player kept walking without focus";
}

TEST_F(WindowTest, ClosingTheWindowEndsTheGame) {
    pointAt(100, 100);
    ASSERT_TRUE(eventually(inMenu));
    closeWindow();
    EXPECT_EQ(program_->exitWithin(), 0);
}

TEST_F(WindowTest, EnterStartsPlay) {
    pointAt(100, 100);
    ASSERT_TRUE(eventually(inMenu));
    xdotool("key Return");
    EXPECT_TRUE(eventually(playing));
}

// Xvfb alone has no window manager to grant fullscreen: the game plays on in
// its window, and the Enter of Alt+Enter never presses the button.
TEST_F(WindowTest, WithoutAWindowManagerF11AndAltEnterKeepTheWindowAndTheMenu) {
    pointAt(100, 100);
    ASSERT_TRUE(eventually(inMenu));
    xdotool("key F11 sleep 0.3 key alt+Return sleep 0.3 key alt+KP_Enter");
    std::this_thread::sleep_for(500ms);
    const std::string info = run("xwininfo -id " + window_);
    EXPECT_NE(info.find("Width: 1000\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 650\n"), std::string::npos) << info;
    EXPECT_TRUE(inMenu(screenshot()));
    xdotool("key KP_Enter");
    EXPECT_TRUE(eventually(playing));
}

// The test build of the game, with controllers that exist only in SDL,
// plugged and worked through a file (tests/support/virtual_pads.hpp).
class ControllerTest : public WindowTest {
protected:
    ControllerTest() : WindowTest("1280x800x24", FERUNDO_PAD_GAME) {}
    std::vector<std::string> gameEnvironment() const override { return {"FERUNDO_PAD_SEAM=" + dir_.file("pads")}; }
    void SetUp() override {
        WindowTest::SetUp();
        if (HasFatalFailure()) return;
        // SDL hears controllers only while its window has the focus.
        pointAt(100, 100);
        xdotool("windowfocus " + window_);
    }
    void pads(const std::string& lines) const { std::ofstream(dir_.file("pads"), std::ios::app) << lines; }
    // Plugs pad "one" and starts play with its South, until the opening hop has landed.
    void startWithPadOne() {
        ASSERT_TRUE(eventually(inMenu));
        pads("plug one\n");
        ASSERT_TRUE(southStartsPlay("one")) << slurp(dir_.path / "err");
        std::this_thread::sleep_for(1000ms);  // the opening hop lands
        ASSERT_TRUE(eventually([](const Image& s) { return playerLeft(s) == 50 && s.pixel(50, 599) == WHITE; }));
    }
    // Whether pad `name`'s South starts play. A button already down when SDL
    // opens the controller is no press, so it is pressed again until SDL has
    // it open; a release, then a press, since one frame would see neither.
    bool southStartsPlay(const std::string& name) {
        return testing::waitUntil(
            [&] {
                pads("button " + name + " south 1\n");
                const bool started = eventually(playing, 2s);
                pads("button " + name + " south 0\n");
                return started;
            },
            PATIENCE, 200ms);
    }
    // Walking moves 3 pixels a frame from x 50.
    static bool onTheWalkingGrid(int left) { return left >= 0 && (left - 50) % 3 == 0; }
};

TEST_F(ControllerTest, SouthStartsPlayTheDPadAndTheStickWalkAndUnpluggingLetsGo) {
    startWithPadOne();
    if (HasFatalFailure()) return;
    pads("button one right 1\n");
    // Far enough from the left wall that a stick left pushed would be seen walking on.
    ASSERT_TRUE(eventually([](const Image& s) { return playerLeft(s) > 300; }));
    pads("button one right 0\n");
    std::this_thread::sleep_for(150ms);
    const int right = playerLeft(screenshot());
    EXPECT_TRUE(onTheWalkingGrid(right)) << right;
    // A second controller's stick walks back; unplugged, it lets go.
    // The stick is read as held, so it walks once SDL has the controller open.
    pads("plug two\nstick two -30000\n");
    ASSERT_TRUE(eventually([&](const Image& s) { return playerLeft(s) < right - 20; })) << "the stick did not walk";
    pads("unplug two\n");
    // The player comes to a stand: where the unplugging left it, not at the wall.
    int stopped = playerLeft(screenshot());
    testing::waitUntil(
        [&] {
            const int before = stopped;
            std::this_thread::sleep_for(200ms);
            return (stopped = playerLeft(screenshot())) == before;
        },
        PATIENCE, 0ms);
    EXPECT_GT(stopped, 26) << "an unplugged controller still walks";
    EXPECT_TRUE(onTheWalkingGrid(stopped)) << stopped;
}

// A controller plugged in before the game starts, which SDL announces once
// the game opens its controller support after the first frame.
class PadBeforeStartTest : public ControllerTest {
protected:
    void prepare() override { pads("plug early\n"); }
};

TEST_F(PadBeforeStartTest, ItsSouthStartsPlayAndItsDPadWalks) {
    ASSERT_TRUE(eventually(inMenu));
    // SDL opens controllers after the first frame.
    ASSERT_TRUE(southStartsPlay("early")) << slurp(dir_.path / "err");
    std::this_thread::sleep_for(1000ms);  // the opening hop lands
    ASSERT_TRUE(eventually([](const Image& s) { return playerLeft(s) == 50 && s.pixel(50, 599) == WHITE; }));
    pads("button early right 1\n");
    EXPECT_TRUE(eventually([](const Image& s) { return playerLeft(s) > 80; })) << "the d-pad did not walk";
}

// A 2560 x 1440 screen with a window manager that grants fullscreen.
class FullscreenTest : public WindowTest {
protected:
    FullscreenTest() : WindowTest("2560x1440x24") {}
    void prepare() override {
        // evilwm wants a core font; Xvfb has only "fixed".
        wm_.emplace(std::vector<std::string>{"evilwm", "-fn", "fixed"},
                    Launch{.display = display_.name(), .err = dir_.file("wm.err")});
        for (int i = 0; i < 100 && run("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") == std::string::npos;
             ++i) {
            std::this_thread::sleep_for(50ms);
        }
    }
    Image rootShot() const { return windowShot(display_.name(), "root", dir_.path / "root.bmp"); }
    Image replayShot(const std::string& script, int frame) const { return headlessShot(dir_, script, frame); }
    // Twice as large at (280, 70), black bars around it.
    static bool showsTwice(const Image& root, const Image& game) {
        if (root.width() != 2560 || root.height() != 1440) return false;
        for (int y = 0; y < 1440; ++y) {
            for (int x = 0; x < 2560; ++x) {
                const bool inside = x >= 280 && x < 2280 && y >= 70 && y < 1370;
                if (!(root.pixel(x, y) == (inside ? game.pixel((x - 280) / 2, (y - 70) / 2) : BLACK))) return false;
            }
        }
        return true;
    }
    bool eventuallyRoot(const std::function<bool(const Image&)>& shows, std::chrono::milliseconds timeout = PATIENCE) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        do {
            if (shows(rootShot())) return true;
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < until);
        return false;
    }
    std::optional<Process> wm_;
};

TEST_F(FullscreenTest, F11ShowsTheGameTwiceAsLargeAndF11AgainGivesTheWindowBack) {
    pointAt(100, 100);
    ASSERT_TRUE(eventually(inMenu));
    xdotool("key F11");
    // The button 400 x 400 at (280 + 2 * 500, 70 + 2 * 325), every pixel as the headless menu's, doubled.
    const Image menu = replayShot("idle\n", 1);
    ASSERT_TRUE(eventuallyRoot([&](const Image& s) { return showsTwice(s, menu); })) << "no 2x menu";
    const Image root = rootShot();
    EXPECT_EQ(root.pixel(1280, 720), LIGHTGREEN);
    EXPECT_EQ(root.pixel(1679, 1119), LIGHTGREEN);
    EXPECT_EQ(root.pixel(1279, 720), BLACK);
    EXPECT_EQ(root.pixel(1680, 1119), BLACK);
    // A real click on the scaled button's centre starts play.
    xdotool("mousemove 1480 920 click 1");
    ASSERT_TRUE(eventuallyRoot([](const Image& s) { return s.width() == 2560 && s.pixel(880, 670) == WHITE; }));
    // At rest after the opening hop, the field is the headless shot doubled.
    const Image field = replayShot("click 600 400\n299*\n", 300);
    EXPECT_TRUE(eventuallyRoot([&](const Image& s) { return showsTwice(s, field); })) << "the 2x field differs";
    xdotool("key F11");
    std::string info;
    for (int i = 0; i < 100 && info.find("Width: 1000\n") == std::string::npos; ++i) {
        std::this_thread::sleep_for(50ms);
        info = run("xwininfo -id " + window_);
    }
    EXPECT_NE(info.find("Width: 1000\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 650\n"), std::string::npos) << info;
    const std::string hints = run("xprop -id " + window_ + " WM_NORMAL_HINTS");
    EXPECT_NE(hints.find("maximum size: 1000 by 650"), std::string::npos) << "no longer of fixed size: " << hints;
    EXPECT_TRUE(eventually([&](const Image& s) {
        for (int y = 0; y < 650; ++y)
            for (int x = 0; x < 1000; ++x)
                if (!(s.pixel(x, y) == field.pixel(x, y))) return false;
        return true;
    })) << "the window does not show the field";
}

TEST_F(ControllerTest, BackRestartsStraightIntoPlay) {
    startWithPadOne();
    if (HasFatalFailure()) return;
    pads("button one right 1\n");
    ASSERT_TRUE(eventually([](const Image& s) { return playerLeft(s) > 100; }));
    pads("button one right 0\nbutton one back 1\n");
    // A fresh game, already in play: the opening hop from the start again.
    EXPECT_TRUE(eventually([](const Image& s) {
        return playing(s) && playerLeft(s) == 50 && s.pixel(60, 629) == WHITE;
    })) << slurp(dir_.path / "err");
    pads("button one back 0\n");
}

// The timer chosen last time, in fullscreen: in the black bar right of the
// picture, which stays the rules' own pixels doubled.
class FullscreenTimerTest : public FullscreenTest {
protected:
    void prepare() override {
        FullscreenTest::prepare();
        fs::create_directories(dir_.path / "config" / "ferundo");
        std::ofstream(dir_.path / "config" / "ferundo" / "settings.ini") << "[show]\ntimer=1\n";
    }
    std::vector<std::string> gameEnvironment() const override {
        return {"XDG_CONFIG_HOME=" + dir_.file("config"), "XDG_DATA_HOME=" + dir_.file("data")};
    }
};

TEST_F(FullscreenTimerTest, TheTimerSitsInTheBarBesideThePicture) {
    pointAt(100, 100);
    ASSERT_TRUE(eventually([](const Image& s) { return s.pixel(505, 330) == LIGHTGREEN; }));
    xdotool("key F11");
    const Image menu = replayShot("idle\n", 1);
    const auto inBar = [&](const Image& root) {
        if (root.width() != 2560) return false;
        bool white = false;
        for (int y = 0; y < 1440; ++y) {
            for (int x = 0; x < 2560; ++x) {
                const bool inside = x >= 280 && x < 2280 && y >= 70 && y < 1370;
                const Color seen = root.pixel(x, y);
                if (inside && !(seen == menu.pixel((x - 280) / 2, (y - 70) / 2))) return false;
                if (!inside && !(seen == BLACK)) {
                    if (x < 2280 || y < 70 || y > 300) return false;  // only the right bar's top holds the box
                    white = white || seen == WHITE;
                }
            }
        }
        return white;
    };
    EXPECT_TRUE(eventuallyRoot(inBar)) << "no timer in the bar, or the picture is not the rules'";
}

// ferundo-replay's own windows: --record keeps a live run, --window shows a script.
class ReplayWindowTest : public testing::XWindowTest {
protected:
    // Starts the tool with stdout to `out`; returns its window, or "".
    std::string start(const std::vector<std::string>& args, const std::string& out) {
        std::vector<std::string> argv{FERUNDO_REPLAY};
        argv.insert(argv.end(), args.begin(), args.end());
        return XWindowTest::start(argv, "--classname ferundo-replay", Launch{.out = out, .err = dir_.file("err")});
    }
    // Built by appending: GCC 12 at -O2 warns of a bogus overlap (-Wrestrict,
    // GCC bug 105329) in `"literal" + std::string` once inlined here.
    std::string shotPath(std::uint64_t frame) const {
        std::string name = "r";
        name += std::to_string(frame);
        name += ".bmp";
        return dir_.file(name);
    }
    // The headless replay of `script`: its CSV, and its shots of `frames`.
    std::string replayed(const std::string& script, const std::vector<std::uint64_t>& frames = {}) const {
        std::string command = std::string(FERUNDO_REPLAY) + " '" + script + "'";
        for (const auto f : frames) command += " --shot " + std::to_string(f) + ":" + shotPath(f);
        command += " > " + dir_.file("replayed.csv") + " 2> " + dir_.file("replay.err");
        EXPECT_EQ(std::system(command.c_str()), 0) << slurp(dir_.file("replay.err"));
        return slurp(dir_.file("replayed.csv"));
    }
    Image replayShot(std::uint64_t frame) const {
        const SurfacePtr bmp(SDL_LoadBMP(shotPath(frame).c_str()));
        return bmp ? imageOf(bmp.get()) : Image(1, 1);
    }
    static std::size_t rows(const std::string& csv) {
        return static_cast<std::size_t>(std::count(csv.begin(), csv.end(), '\n'));
    }
    // Whether a line of `script` holds `token`.
    static bool holds(const std::string& script, const std::string& token) {
        std::istringstream lines(script);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            for (std::string word; words >> word;) {
                if (word == token) return true;
            }
        }
        return false;
    }
    // Replays `script` until it holds `frames` frames.
    bool savedFrames(const std::string& script, std::size_t frames) const {
        return testing::waitUntil([&] { return fs::exists(script) && rows(replayed(script)) >= frames + 1; }, PATIENCE,
                                  100ms);
    }
};

TEST_F(ReplayWindowTest, ARecordedRunReplaysFrameForFrame) {
    const std::string out = dir_.file("run.txt");
    ASSERT_FALSE(start({"--record", out}, dir_.file("live.csv")).empty()) << slurp(dir_.file("err"));
    ASSERT_TRUE(startPlay());
    std::this_thread::sleep_for(1500ms);  // the opening hop lands
    run("xdotool keydown d sleep 0.4 keyup d key --delay 150 space");
    std::this_thread::sleep_for(2500ms);  // the jump lands; the player rests
    const Image seen = screenshot();
    closeWindow();
    ASSERT_EQ(program_->exitWithin(), 0) << slurp(dir_.file("err"));
    const std::string live = slurp(dir_.file("live.csv"));
    const std::string script = slurp(out);
    EXPECT_EQ(script.rfind("# recorded by ferundo-replay --record, start level 5", 0), 0u) << script;
    EXPECT_NE(script.find("quit"), std::string::npos) << "the close is not in the script";
    for (const char* key : {"D", "SPACE"}) EXPECT_TRUE(holds(script, key)) << "no " << key << " in the script";
    const std::size_t n = rows(live) - 1;
    std::vector<std::uint64_t> tail;
    for (std::uint64_t f = n > 120 ? n - 120 : 1; f <= n; f += 1) tail.push_back(f);
    EXPECT_EQ(replayed(out, tail), live);
    EXPECT_NE(live.find(",game,5,0,"), std::string::npos);
    bool shown = false;
    for (const auto f : tail) shown = shown || same(replayShot(f), seen);
    EXPECT_TRUE(shown) << "no frame of the replay shows what the window showed";
}

TEST_F(ReplayWindowTest, AKilledRecordingLeavesAScriptThatReplays) {
    const std::string out = dir_.file("run.txt");
    ASSERT_FALSE(start({"--record", out}, dir_.file("live.csv")).empty()) << slurp(dir_.file("err"));
    ASSERT_TRUE(startPlay("keydown d"));
    const bool saved = savedFrames(out, 2 * 100);  // two saves, the second over the first
    program_->signal(SIGKILL);
    program_->exitWithin();
    run("xdotool keyup d");
    ASSERT_TRUE(saved) << "less than two seconds of frames on disk";
    const std::string replay = replayed(out);
    const std::string live = slurp(dir_.file("live.csv"));
    ASSERT_GE(rows(replay), 201u);
    EXPECT_EQ(live.substr(0, replay.size()), replay);
}

// Ctrl-C, a kill or a closed terminal end a recording after its frame: the
// whole run is kept, nothing half written is left, and the status is the signal's.
TEST_F(ReplayWindowTest, ASignalEndsARecordingAndKeepsItWhole) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const std::string out = dir_.file("run" + std::to_string(signal) + ".txt");
        ASSERT_FALSE(start({"--record", out}, dir_.file("live.csv")).empty()) << slurp(dir_.file("err"));
        ASSERT_TRUE(savedFrames(out, 101)) << "no save on disk";
        program_->signal(signal);
        EXPECT_EQ(program_->exitWithin(), 128 + signal) << slurp(dir_.file("err"));
        EXPECT_FALSE(fs::exists(out + ".partial")) << signal;
        const std::string live = slurp(dir_.file("live.csv"));
        EXPECT_GT(rows(live), 101u) << signal;
        EXPECT_EQ(replayed(out), live) << signal;
        EXPECT_EQ(slurp(dir_.file("err")), "") << signal;
    }
}

// A run recorded to standard output that cannot take it is lost: that is a failure, said once.
TEST_F(ReplayWindowTest, ARecordingThatCannotBeWrittenSaysSo) {
    ASSERT_FALSE(start({"--record", "-"}, "/dev/full").empty()) << slurp(dir_.file("err"));
    closeWindow();
    EXPECT_EQ(program_->exitWithin(), 1);
    EXPECT_EQ(slurp(dir_.file("err")), "ferundo-replay: cannot write the run\n");
}

TEST_F(ReplayWindowTest, RecordingRefusesToOverwriteWithoutForce) {
    const std::string out = dir_.file("kept.txt");
    std::ofstream(out) << "idle\n";
    Process tool({FERUNDO_REPLAY, "--record", out}, Launch{.display = display_.name(), .err = dir_.file("err")});
    EXPECT_EQ(tool.exitWithin(), 2);
    EXPECT_NE(slurp(dir_.file("err")).find("exists; --force replaces it"), std::string::npos);
    EXPECT_EQ(slurp(out), "idle\n");
}

TEST_F(ReplayWindowTest, RecordingIntoAMissingFolderFailsBeforeAnyWindowOrFrame) {
    const std::string out = dir_.file("no-such-folder/run.txt");
    Process tool({"sh", "-c", "exec '" FERUNDO_REPLAY "' --record '" + out + "' > '" + dir_.file("out") + "'"},
                 Launch{.display = display_.name(), .err = dir_.file("err")});
    EXPECT_EQ(tool.exitWithin(), 1);
    EXPECT_EQ(slurp(dir_.file("err")), "ferundo-replay: cannot write " + out + ": No such file or directory\n");
    EXPECT_EQ(slurp(dir_.file("out")), "") << "a frame ran";
    EXPECT_EQ(run("xdotool search --classname ferundo-replay"), "") << "a window opened";
    EXPECT_FALSE(fs::exists(dir_.file("no-such-folder")));
}

TEST_F(ReplayWindowTest, WatchingAScriptShowsItsFramesAndEnds) {
    // Through the left wall and up into the ceiling, where the player stays.
    const std::string script = dir_.file("stuck.txt");
    std::ofstream(script) << "click 600 400 A\n114* A\n1000*\n";  // at y -1 from frame 714 to the last, 1115
    const std::string csv = replayed(script, {1115});
    const Image last = replayShot(1115);
    ASSERT_FALSE(start({"--window", script}, dir_.file("watched.csv")).empty()) << slurp(dir_.file("err"));
    // The picture stays from frame 714 on: seen while the window shows it.
    const bool seen = testing::waitUntil([&] { return same(screenshot(), last); }, PATIENCE, 30ms);
    EXPECT_EQ(program_->exitWithin(), 0) << slurp(dir_.file("err"));
    EXPECT_EQ(slurp(dir_.file("watched.csv")), csv);
    EXPECT_TRUE(seen);
}

// Ctrl-C, a kill or a closed terminal end a watched run after its frame, as
// a recording's: the rows so far, and the status the signal's, not a close's 0.
TEST_F(ReplayWindowTest, ASignalEndsWatchingAsTheSignalDoes) {
    const std::string script = dir_.file("long.txt");
    std::ofstream(script) << "click 600 400 D\n10000* D\n";
    const std::string whole = replayed(script);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const std::string csv = dir_.file("watched" + std::to_string(signal) + ".csv");
        ASSERT_FALSE(start({"--window", script}, csv).empty()) << slurp(dir_.file("err"));
        program_->signal(signal);
        EXPECT_EQ(program_->exitWithin(5000ms), 128 + signal) << slurp(dir_.file("err"));
        const std::string watched = slurp(csv);
        EXPECT_EQ(whole.rfind(watched, 0), 0u) << signal << ": not the run's first rows";
        EXPECT_LT(rows(watched), rows(whole)) << signal;
        EXPECT_EQ(slurp(dir_.file("err")), "") << signal;
    }
}

// The game with no X display, on a Wayland compositor of the test's own:
// weston drawing into an X window of a virtual display, with its socket in a
// runtime folder of its own. (Weston's headless backend has no seat, and SDL
// 2.26 cannot start without one.)
class WaylandTest : public testing::XWindowTest {
protected:
    void SetUp() override {
        XWindowTest::SetUp();
        if (HasFatalFailure()) return;
        fs::create_directories(runtime_);
        fs::permissions(runtime_, fs::perms::owner_all);
        // No panel: its launchers would take stray clicks.
        std::ofstream(dir_.file("weston.ini")) << "[core]\nidle-time=0\n[shell]\npanel-position=none\n";
        // Pixman draws what clients give it without a GPU, at a small part of
        // what its OpenGL renderer costs through Mesa's software one.
        weston_.emplace(
            std::vector<std::string>{"weston", "--backend=x11-backend.so", "--use-pixman", "--socket=" + socket_,
                                     "--width=1100", "--height=750", "--config=" + dir_.file("weston.ini"),
                                     "--debug"},  // its scene graph tells where windows are, and their size
            Launch{.display = display_.name(), .err = dir_.file("weston.log"), .env = {"XDG_RUNTIME_DIR=" + runtime_}});
        testing::waitUntil([&] { return fs::exists(fs::path(runtime_) / socket_); }, PATIENCE, 25ms);
        ASSERT_TRUE(fs::exists(fs::path(runtime_) / socket_))
            << "weston did not start: " << slurp(dir_.file("weston.log"));
        // The pointer starts in the middle of the output, where the button may
        // come: off the compositor's window with it. Weston goes on drawing
        // its pointer where it last saw it come in, so it comes in at the
        // output's far corner, where it covers no more than CURSOR_SPOT.
        const std::string away =
            "DISPLAY=" + display_.name() +
            " xdotool mousemove 1270 790 sleep 0.2 mousemove 1099 749 sleep 0.2 mousemove 1270 790";
        ASSERT_EQ(std::system(away.c_str()), 0);
    }

    std::unique_ptr<Process> game(const std::string& socket) const { return client({FERUNDO_GAME}, socket); }
    // A program on the compositor, with no X display.
    std::unique_ptr<Process> client(const std::vector<std::string>& argv, const std::string& socket,
                                    const std::vector<std::string>& env = {}) const {
        std::vector<std::string> all{"XDG_RUNTIME_DIR=" + runtime_, "WAYLAND_DISPLAY=" + socket};
        all.insert(all.end(), env.begin(), env.end());
        return std::make_unique<Process>(argv, Launch{.err = dir_.file("err"), .env = all});
    }

    // Where `picture` shows whole on the compositor's output, within `timeout`;
    // otherwise how many of its pixels the closest screenshot got wrong.
    struct Seen {
        std::optional<Point> at;
        long wrong = -1;
        Rect where;  // of the closest one's wrong pixels, in the picture
    };
    Seen shows(const Image& picture, std::chrono::milliseconds timeout) const {
        const int w = picture.width(), h = picture.height();
        const auto until = std::chrono::steady_clock::now() + timeout;
        Seen seen;
        do {
            const Image shot = screen();
            const auto differs = [&](int x, int y, int c, int r) {
                return !CURSOR_SPOT.contains({x + c, y + r}) && !(shot.pixel(x + c, y + r) == picture.pixel(c, r));
            };
            // The window's corner: the pixels of the picture's own corners.
            for (int y = 0; y + h <= shot.height(); ++y) {
                for (int x = 0; x + w <= shot.width(); ++x) {
                    if (differs(x, y, 0, 0) || differs(x, y, w - 1, 0) || differs(x, y, 0, h - 1) ||
                        differs(x, y, w / 2, h / 2)) {
                        continue;
                    }
                    // Counted only while it is still the closest.
                    const long enough = seen.wrong < 0 ? long{w} * h : seen.wrong;
                    long wrong = 0;
                    for (int r = 0; r < h && wrong <= enough; ++r)
                        for (int c = 0; c < w; ++c) wrong += differs(x, y, c, r);
                    if (wrong == 0) return {Point{x, y}, 0, {}};
                    if (wrong <= enough) {
                        seen.wrong = wrong;
                        int left = w, top = h, right = 0, bottom = 0;
                        for (int r = 0; r < h; ++r)
                            for (int c = 0; c < w; ++c)
                                if (differs(x, y, c, r)) {
                                    left = std::min(left, c), top = std::min(top, r);
                                    right = std::max(right, c + 1), bottom = std::max(bottom, r + 1);
                                }
                        seen.where = {left, top, right - left, bottom - top};
                    }
                }
            }
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < until);
        return seen;
    }

    // The compositor's whole output as the virtual display shows it.
    Image screen() const {
        const std::string shot = dir_.file("root.bmp");
        fs::remove(shot);
        const std::string command = "DISPLAY=" + display_.name() + " import -window root bmp3:" + shot + " 2>/dev/null";
        if (std::system(command.c_str()) != 0) return Image(1, 1);
        const SurfacePtr bmp(SDL_LoadBMP(shot.c_str()));
        return bmp ? imageOf(bmp.get()) : Image(1, 1);
    }

    // The top-left corner of the light-green button, once it shows.
    std::optional<Point> buttonCorner() const {
        for (int tries = 0; tries < 100; ++tries) {
            const Image shot = screen();
            for (int y = 0; y + 200 < shot.height(); ++y) {
                for (int x = 0; x + 200 < shot.width(); ++x) {
                    if (shot.pixel(x, y) == LIGHTGREEN && shot.pixel(x + 199, y + 199) == LIGHTGREEN &&
                        shot.pixel(x + 200, y + 200) == BLACK && (x == 0 || shot.pixel(x - 1, y) == BLACK)) {
                        return Point{x, y};
                    }
                }
            }
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

    // Where weston shows the game's window (its one top-level view), from
    // its scene graph: what the window's pixels cannot tell, since weston
    // centres a fullscreen window that stays small on black of its own.
    // Empty when there is none.
    Rect windowPlace() const {
        const std::string graph = runOn(display_.name(), "XDG_RUNTIME_DIR=" + runtime_ + " WAYLAND_DISPLAY=" + socket_ +
                                                             " timeout 5 weston-debug scene-graph");
        const std::size_t view = graph.find("top-level window '");
        const std::size_t at = view == std::string::npos ? view : graph.find("position: (", view);
        int left = 0, top = 0, right = 0, bottom = 0;
        if (at == std::string::npos ||
            std::sscanf(graph.c_str() + at, "position: (%d, %d) -> (%d, %d)", &left, &top, &right, &bottom) != 4) {
            return {};
        }
        return {left, top, right - left, bottom - top};
    }
    // The window's place once it is `wanted`, within `timeout`; else the last one seen.
    Rect windowPlaced(const std::function<bool(const Rect&)>& wanted,
                      std::chrono::milliseconds timeout = PATIENCE) const {
        const auto until = std::chrono::steady_clock::now() + timeout;
        Rect place;
        while (!wanted(place = windowPlace()) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(50ms);
        return place;
    }

    // How few of the window's pixels at `window` on the output were not
    // `picture` as `placement` lays it out there, black bars round it, in
    // screenshots within `timeout`: 0 once it showed.
    long wrongWithin(const Rect& window, const Placement& placement, const Image& picture,
                     std::chrono::milliseconds timeout) const {
        const auto until = std::chrono::steady_clock::now() + timeout;
        long fewest = long{window.width} * window.height;
        do {
            const Image shot = screen();
            long wrong = 0;
            for (int y = 0; y < window.height; ++y) {
                for (int x = 0; x < window.width; ++x) {
                    const Point on{window.x + x, window.y + y};
                    if (CURSOR_SPOT.contains(on)) continue;
                    const Point at = gamePoint(placement, {x, y});
                    const Color want = placement.area.contains({x, y})
                                           ? picture.pixel(static_cast<int>(at.x), static_cast<int>(at.y))
                                           : BLACK;
                    wrong += on.x >= shot.width() || on.y >= shot.height() ||
                             !(shot.pixel(static_cast<int>(on.x), static_cast<int>(on.y)) == want);
                }
            }
            fewest = std::min(fewest, wrong);
            if (fewest > 0) std::this_thread::sleep_for(50ms);
        } while (fewest > 0 && std::chrono::steady_clock::now() < until);
        return fewest;
    }

    // Where weston's pointer may show on its 1100 x 750 output.
    static constexpr Rect CURSOR_SPOT{1070, 720, 30, 30};

    std::string runtime_ = dir_.file("runtime");
    std::string socket_ = "ferundo-test-" + std::to_string(::getpid());
    std::optional<Process> weston_;
};

TEST_F(WaylandTest, TheGamePlaysWithNoXDisplayAndEndsOnSigterm) {
    const auto playing = game(socket_);
    const std::optional<Point> corner = buttonCorner();
    ASSERT_TRUE(corner) << "no button on the compositor's output; the game said: " << slurp(dir_.file("err"));
    EXPECT_FALSE(playing->exitWithin(0ms)) << slurp(dir_.file("err"));
    // The window's top-left corner lies 500, 325 up and left of the button's.
    const Coord left = corner->x - BUTTON_RECT.x, top = corner->y - BUTTON_RECT.y;
    // Weston's X11 backend follows the pointer only after it has entered
    // its window, so the pointer leaves the window first and comes back.
    const std::string click = "DISPLAY=" + display_.name() + " xdotool mousemove 1270 790 sleep 0.1 mousemove " +
                              std::to_string(corner->x + 100) + " " + std::to_string(corner->y + 100) +
                              " sleep 0.2 click 1";
    bool white = false;
    for (int attempt = 0; attempt < 3 && !white; ++attempt) {
        ASSERT_EQ(std::system(click.c_str()), 0);
        for (int i = 0; i < 20 && !white; ++i) {
            const Image shot = screen();
            white = shot.pixel(static_cast<int>(left + 300), static_cast<int>(top + 300)) == WHITE &&
                    shot.pixel(static_cast<int>(left + 10), static_cast<int>(top + 300)) == BLACK;
            if (!white) std::this_thread::sleep_for(50ms);
        }
    }
    EXPECT_TRUE(white) << "a click on the button did not start play";
    playing->signal(SIGTERM);
    EXPECT_EQ(playing->exitWithin(), 0);
}

// The picture goes to a surface over SDL's: SDL's title bar (libdecor's)
// must still show, and its close button still end the game.
TEST_F(WaylandTest, TheTitleBarShowsAndItsCloseButtonEndsTheGame) {
    const auto playing = game(socket_);
    const std::optional<Point> corner = buttonCorner();
    ASSERT_TRUE(corner) << "no button on the compositor's output; the game said: " << slurp(dir_.file("err"));
    const int left = static_cast<int>(corner->x - BUTTON_RECT.x), top = static_cast<int>(corner->y - BUTTON_RECT.y);
    // A dark bar over the window, with the caption in light letters about its middle.
    bool shown = false;
    for (int i = 0; i < 40 && !shown; ++i) {
        const Image shot = screen();
        const auto dark = [&](int x, int y) {
            const Color c = shot.pixel(x, y);
            return c.red < 60 && c.green < 60 && c.blue < 60;
        };
        int light = 0;
        for (int y = top - 20; y < top - 4; ++y)
            for (int x = left + 400; x < left + 600; ++x) light += !dark(x, y);
        shown = dark(left + 5, top - 12) && dark(left + 300, top - 12) && dark(left + 700, top - 12) && light > 50;
        if (!shown) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(shown) << "no title bar over the window";
    const std::string close = "DISPLAY=" + display_.name() + " xdotool mousemove 1270 790 sleep 0.1 mousemove " +
                              std::to_string(left + 1000 - 16) + " " + std::to_string(top - 12) + " sleep 0.2 click 1";
    ASSERT_EQ(std::system(close.c_str()), 0);
    EXPECT_EQ(playing->exitWithin(), 0) << "the close button did not end the game";
}

// The timer over the presenter's picture, and gone without a trace: the
// damage of what it covered reaches the compositor too.
TEST_F(WaylandTest, TheTimerShowsOverThePictureAndTGoesWithoutATrace) {
    fs::create_directories(dir_.path / "config" / "ferundo");
    std::ofstream(dir_.path / "config" / "ferundo" / "settings.ini") << "[show]\ntimer=1\n";
    const auto playing = client({FERUNDO_GAME}, socket_,
                                {"XDG_CONFIG_HOME=" + dir_.file("config"), "XDG_DATA_HOME=" + dir_.file("data")});
    const std::optional<Point> corner = buttonCorner();
    ASSERT_TRUE(corner) << "no button on the compositor's output; the game said: " << slurp(dir_.file("err"));
    const Coord left = corner->x - BUTTON_RECT.x, top = corner->y - BUTTON_RECT.y;
    const Image menu = headlessShot(dir_, "idle\n", 1);
    const Rect corner_box{left + 700, top, 300, 100};
    bool timed = false;
    for (int i = 0; i < 50 && !timed; ++i) {
        const Image shot = screen();
        bool white = false, rest = true;
        for (int y = 0; y < 650 && rest; ++y) {
            for (int x = 0; x < 1000; ++x) {
                const Point on{left + x, top + y};
                if (CURSOR_SPOT.contains(on) || on.x >= shot.width() || on.y >= shot.height()) continue;
                const Color seen = shot.pixel(static_cast<int>(on.x), static_cast<int>(on.y));
                if (corner_box.contains(on)) {
                    white = white || seen == WHITE;
                } else if (!(seen == menu.pixel(x, y))) {
                    rest = false;
                    break;
                }
            }
        }
        timed = white && rest;
        if (!timed) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(timed) << "no timer over the menu, or the menu changed beside it";
    const std::string press = "DISPLAY=" + display_.name() + " xdotool mousemove 1270 790 sleep 0.1 mousemove " +
                              std::to_string(left + 100) + " " + std::to_string(top + 100) +
                              " sleep 0.2 click 1 sleep 0.2 key t sleep 0.1 mousemove 1080 730";
    ASSERT_EQ(std::system(press.c_str()), 0);
    const Seen seen = shows(menu, PATIENCE);
    ASSERT_TRUE(seen.at) << "the timer left " << seen.wrong << " pixels within " << seen.where.width << "x"
                         << seen.where.height << " at " << seen.where.x << "," << seen.where.y;
    EXPECT_EQ(*seen.at, (Point{left, top}));
}

// Each of the two buffers lacks what changed while the other was shown: a
// buffer given only this frame's change would leave a trail of old squares.
TEST_F(WaylandTest, AWalkAndAJumpEndOnTheReplaysFrame) {
    const std::string script = dir_.file("walk.txt");
    std::ofstream(script) << "click 600 400\n112*\n60* D\n10* SPACE\n70* D\n30* A SPACE\n20* A\n600*\n";
    const std::uint64_t last = 1 + 112 + 60 + 10 + 70 + 30 + 20 + 600;
    const std::string shot = dir_.file("last.bmp");
    const std::string replay =
        std::string(FERUNDO_REPLAY) + " --shot " + std::to_string(last) + ":" + shot + " " + script + " > /dev/null";
    ASSERT_EQ(std::system(replay.c_str()), 0);
    const SurfacePtr bmp(SDL_LoadBMP(shot.c_str()));
    ASSERT_TRUE(bmp);
    const Image expected = imageOf(bmp.get());
    const auto watching = client({FERUNDO_REPLAY, "--window", script}, socket_);
    // The player rests for the last few seconds of the script.
    const Seen seen = shows(expected, PATIENCE);
    EXPECT_TRUE(seen.at) << "the window never showed the last frame; closest: " << seen.wrong
                         << " pixels wrong, within " << seen.where.width << "x" << seen.where.height << " at "
                         << seen.where.x << "," << seen.where.y << "; the tool said: " << slurp(dir_.file("err"));
    EXPECT_EQ(watching->exitWithin(), 0) << slurp(dir_.file("err"));
}

// A new size means new buffers, shown whole, and then again only what changes:
// through resizes, into fullscreen (the whole 1100 x 750 output) and out.
TEST_F(WaylandTest, APresenterKeepsThePictureRightThroughResizesAndFullscreen) {
    const std::vector<std::string> sizes{"1000x650", "640x400", "full", "900x600"};
    std::vector<std::string> argv{FERUNDO_WAYLAND_PROBE, dir_.path.string()};
    argv.insert(argv.end(), sizes.begin(), sizes.end());
    const auto probe = client(argv, socket_);
    for (std::size_t k = 1; k <= sizes.size(); ++k) {
        const fs::path shown = dir_.path / ("shown-" + std::to_string(k));
        testing::waitUntil([&] { return fs::exists(shown); }, PATIENCE, 20ms);
        ASSERT_TRUE(fs::exists(shown)) << sizes[k - 1] << " never shown; the probe said: " << slurp(dir_.file("err"));
        int w = 0, h = 0;
        ASSERT_EQ(std::sscanf(slurp(shown).c_str(), "%dx%d", &w, &h), 2);
        if (sizes[k - 1] == "full") {
            EXPECT_EQ(w, 1100);
            EXPECT_EQ(h, 750);
        }
        const Seen seen = shows(testing::probePicture(w, h, testing::PROBE_STEPS), PATIENCE);
        EXPECT_TRUE(seen.at) << "at " << w << "x" << h << ", closest: " << seen.wrong << " pixels wrong, within "
                             << seen.where.width << "x" << seen.where.height << " at " << seen.where.x << ","
                             << seen.where.y;
        std::ofstream(dir_.path / ("next-" + std::to_string(k)));
    }
    EXPECT_EQ(probe->exitWithin(), 0) << slurp(dir_.file("err"));
}

// F11 on Wayland: the window takes the whole output and the picture lies at
// the largest whole multiple that fits (1x on 1100 x 750), centred in black
// bars; a click lands where the button is seen; F11 again gives back the
// 1000 x 650 window.
TEST_F(WaylandTest, F11CentresThePictureInBlackBarsAndGivesTheWindowBack) {
    const auto playing = game(socket_);
    ASSERT_TRUE(buttonCorner()) << "no button on the compositor's output; the game said: " << slurp(dir_.file("err"));
    const Placement full = placePicture(1100, 750);
    ASSERT_EQ(full.area, (Rect{50, 50, 1000, 650}));
    // Weston's X window hears keys while the pointer is over it; its pointer
    // stays in CURSOR_SPOT.
    const auto key = [&](const std::string& name) {
        const std::string command = "DISPLAY=" + display_.name() + " xdotool mousemove 1099 749 sleep 0.2 key " + name;
        ASSERT_EQ(std::system(command.c_str()), 0);
    };
    const auto whole = [](const Rect& r) { return r == Rect{0, 0, 1100, 750}; };
    const auto windowed = [](const Rect& r) { return r.width == 1000 && r.height == 650; };
    const auto told = [](const Rect& r) {
        return std::to_string(r.width) + "x" + std::to_string(r.height) + " at " + std::to_string(r.x) + "," +
               std::to_string(r.y);
    };
    ASSERT_TRUE(windowed(windowPlaced(windowed))) << "the window did not open at 1000 x 650";
    key("F11");
    const Rect filling = windowPlaced(whole);
    ASSERT_TRUE(whole(filling)) << "F11 did not give the window the output: it is " << told(filling);
    const Image menu = headlessShot(dir_, "idle\n", 1);
    ASSERT_EQ(wrongWithin(filling, full, menu, PATIENCE), 0) << "pixels not the headless menu's, nor black bars";
    const Rect button = windowArea(full, BUTTON_RECT);
    const Image shot = screen();
    const auto pixel = [&](Coord x, Coord y) { return shot.pixel(static_cast<int>(x), static_cast<int>(y)); };
    EXPECT_EQ(pixel(button.x, button.y), LIGHTGREEN);
    EXPECT_EQ(pixel(button.right() - 1, button.bottom() - 1), LIGHTGREEN);
    EXPECT_EQ(pixel(button.x - 1, button.y), BLACK);
    EXPECT_EQ(pixel(button.right(), button.bottom() - 1), BLACK);

    // Real clicks where the button is seen: beside it, nothing; just inside
    // its far corner, play. (Either would be the other way round were the
    // pointer taken as game pixels.) Weston's X11 backend follows the
    // pointer only once it has come in.
    const auto click = [&](Coord x, Coord y) {
        const std::string command = "DISPLAY=" + display_.name() + " xdotool mousemove 1270 790 sleep 0.1 mousemove " +
                                    std::to_string(x) + " " + std::to_string(y) +
                                    " sleep 0.2 click 1 sleep 0.1 mousemove 1099 749";
        ASSERT_EQ(std::system(command.c_str()), 0);
    };
    const auto fieldShows = [&] { return screen().pixel(350, 350) == WHITE; };  // the field's (300, 300), placed
    click(button.x - 10, button.y + button.height / 2);
    std::this_thread::sleep_for(300ms);
    ASSERT_FALSE(fieldShows()) << "a click beside the button as seen started play";
    bool white = false;
    for (int attempt = 0; attempt < 3 && !white; ++attempt) {
        click(button.right() - 10, button.bottom() - 10);
        white = testing::waitUntil(fieldShows, PATIENCE / 3, 50ms);
    }
    ASSERT_TRUE(white) << "a click on the button as seen did not start play";
    // At rest after the opening hop, the field is the headless one, as placed.
    const Image field = headlessShot(dir_, "click 600 400\n299*\n", 300);
    EXPECT_EQ(wrongWithin(filling, full, field, PATIENCE), 0) << "pixels not the headless field's, nor black bars";

    key("F11");
    const Rect after = windowPlaced(windowed);
    ASSERT_TRUE(windowed(after)) << "F11 again did not give back the 1000 x 650 window: it is " << told(after);
    EXPECT_EQ(wrongWithin(after, placePicture(1000, 650), field, PATIENCE), 0) << "pixels not the headless field's";
    // Under its title bar again.
    const Image back = screen();
    const auto dark = [&](Coord x, Coord y) {
        const Color c = back.pixel(static_cast<int>(x), static_cast<int>(y));
        return c.red < 60 && c.green < 60 && c.blue < 60;
    };
    EXPECT_TRUE(dark(after.x + 5, after.y - 12) && dark(after.x + 995, after.y - 12)) << "no title bar";
    playing->signal(SIGTERM);
    EXPECT_EQ(playing->exitWithin(), 0);
}

TEST_F(WaylandTest, ACompositorThatIsNotThereIsOneLineAndStatus1) {
    const auto missing = game("no-such-socket");
    EXPECT_EQ(missing->exitWithin(), 1);
    const std::string said = slurp(dir_.file("err"));
    EXPECT_EQ(said,
              "ferundo: cannot open a display: no Wayland compositor answers at WAYLAND_DISPLAY=no-such-socket\n");
}

TEST(NoDisplay, OneLineAndStatus1) {
    TempDir dir;
    for (const std::optional<std::string>& display :
         {std::optional<std::string>{}, std::optional<std::string>{":987"}}) {
        const fs::path err = dir.path / "err";
        Process game({FERUNDO_GAME}, Launch{.display = display, .err = err.string()});
        ASSERT_TRUE(game.started());
        EXPECT_EQ(game.exitWithin(), 1);
        const std::string said = slurp(err);
        EXPECT_EQ(said.rfind("ferundo: ", 0), 0u) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
}

}  // namespace
}  // namespace ferundo
