// Racing the clock in the real game's window: the timer and the ghost over
// the picture, restarts, bests, own keys and the split timer's feed. Real
// time is not frame-exact, so what a frame did is read from the recordings.
#include <arpa/inet.h>
#include <csignal>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/image.hpp"
#include "desktop/race/timer_box.hpp"
#include "desktop/sdl_image.hpp"
#include "race/run_text.hpp"
#include "race/run_times.hpp"
#include "tests/support/files.hpp"
#include "tests/support/image_support.hpp"
#include "tests/support/loopback.hpp"
#include "tests/support/wait.hpp"
#include "tests/support/x11_window.hpp"
#include "tests/support/x_display.hpp"
#include "world/level.hpp"
#include "world/player.hpp"

namespace ferundo {
namespace {

namespace fs = std::filesystem;
using testing::boxOf;
using testing::Launch;
using testing::PATIENCE;
using testing::playing;
using testing::Process;
using testing::same;
using testing::slurp;
using testing::TempDir;
using namespace std::chrono_literals;

std::string scriptFile(const std::string& name) { return slurp(std::string(FERUNDO_TESTS_DIR) + "/scripts/" + name); }

std::size_t rows(const std::string& csv) { return static_cast<std::size_t>(std::count(csv.begin(), csv.end(), '\n')); }

// The headless replay of a script file: its CSV, and a shot of `frame` if asked.
std::string replayed(const TempDir& dir, const std::string& script, std::uint64_t shot = 0) {
    std::string command = std::string(FERUNDO_REPLAY) + " '" + script + "'";
    if (shot != 0) command += " --shot " + std::to_string(shot) + ":" + dir.file("replay.bmp");
    command += " > " + dir.file("replayed.csv") + " 2> " + dir.file("replay.err");
    EXPECT_EQ(std::system(command.c_str()), 0) << slurp(dir.file("replay.err"));
    return slurp(dir.file("replayed.csv"));
}

Image loadBmp(const std::string& path) {
    const SurfacePtr bmp(SDL_LoadBMP(path.c_str()));
    return bmp ? imageOf(bmp.get()) : Image(1, 1);
}

// Whether two shots differ only within `area`.
bool sameOutside(const Image& a, const Image& b, const Rect& area) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (!area.contains({x, y}) && !(a.pixel(x, y) == b.pixel(x, y))) return false;
        }
    }
    return true;
}

// A split timer's server of the test's own on 127.0.0.1.
class Listener {
public:
    Listener() { socket_ = testing::listenOnLoopback(port_); }
    ~Listener() { ::close(socket_); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string readAll() const {
        const int client = ::accept(socket_, nullptr, nullptr);
        std::string text;
        char block[4096];
        for (ssize_t n; (n = ::read(client, block, sizeof block)) > 0;) text.append(block, static_cast<std::size_t>(n));
        ::close(client);
        return text;
    }

private:
    int socket_ = -1;
    int port_ = 0;
};

// The game or the replay tool in a window, with settings and bests in the test's own folders.
class RaceTest : public testing::XWindowTest {
protected:
    std::string config() const { return dir_.file("config"); }
    std::string data() const { return dir_.file("data"); }
    std::string bestFile(int level = 5) const {
        return data() + "/ferundo/bests/level-" + std::to_string(level) + ".txt";
    }
    void settings(const std::string& text) const {
        fs::create_directories(config() + "/ferundo");
        std::ofstream(config() + "/ferundo/settings.ini") << text;
    }
    void best(const std::string& text) const {
        fs::create_directories(data() + "/ferundo/bests");
        std::ofstream(bestFile()) << text;
    }

    // Starts a program with its stdout in `out`; returns its window, or "".
    std::string start(const std::vector<std::string>& argv, const std::string& classname,
                      const std::string& out = "/dev/null") {
        return XWindowTest::start(argv, "--classname " + classname,
                                  Launch{.out = out,
                                         .err = dir_.file("err"),
                                         .env = {"XDG_CONFIG_HOME=" + config(), "XDG_DATA_HOME=" + data()}});
    }
    // The player's square as the window shows it now, or an empty one.
    Rect player() const { return boxOf(testing::windowPicture(display_.name(), std::stoul(window_)), PLAYER_GREEN); }
    // Holds `key` until the player's square is `there`, or a minute has gone.
    bool holdUntil(const std::string& key, const std::function<bool(const Rect&)>& there) const {
        xdotool("keydown " + key);
        const bool reached = testing::waitUntil([&] { return there(player()); }, PATIENCE, 1ms);
        xdotool("keyup " + key);
        return reached;
    }
    // The cup run by hand, played on what the window shows, not on time: D
    // until the player is over the cup (A back if the key came up late), then
    // Space until it has left the floor; the landing finds the cup.
    bool cupRunByHand() const {
        // Over the cup (x 500 to 574) from any column 471 to 574; the aim keeps away from both.
        const auto aimed = [](const Rect& p) { return p.width == 30 && p.x >= 480 && p.x <= 560; };
        if (!testing::waitUntil([&] { return rests(player()); })) return false;
        const auto until = std::chrono::steady_clock::now() + PATIENCE;
        for (Rect p = player(); !aimed(p); p = player()) {
            if (std::chrono::steady_clock::now() > until) return false;
            if (p.x < 480) {
                holdUntil("d", [](const Rect& q) { return q.x >= 490; });
            } else {
                holdUntil("a", [](const Rect& q) { return q.x <= 550; });
            }
        }
        return holdUntil("space", [](const Rect& p) { return p.y < PLAYER_START.y - 5; });
    }
    // The square whole on the floor, as after the opening hop.
    static bool rests(const Rect& p) { return p.width == 30 && p.height == 30 && p.y == PLAYER_START.y; }
    static bool pastTheCup(const Image& s) { return s.pixel(300, 300) == WHITE && !(s.pixel(520, 632) == CUP_YELLOW); }
};

TEST_F(RaceTest, TShowsTheTimerOverThePictureAndTAgainLeavesNoTrace) {
    ASSERT_FALSE(start({FERUNDO_GAME}, "ferundo").empty()) << slurp(dir_.file("err"));
    xdotool("mousemove --window " + window_ + " 100 100");
    ASSERT_TRUE(eventually([](const Image& s) { return s.pixel(505, 330) == LIGHTGREEN; }));
    const Image menu = screenshot();
    xdotool("key t");
    // The box at the top right, the time in it; the rest is the menu as it was.
    const Rect corner{700, 0, 300, 100};
    ASSERT_TRUE(eventually([&](const Image& s) { return !same(s, menu); }));
    const Image timed = screenshot();
    EXPECT_TRUE(sameOutside(timed, menu, corner));
    const Rect white = boxOf(timed, TIMER_WHITE);
    EXPECT_FALSE(white.empty()) << "no time drawn";
    EXPECT_TRUE(intersection(white, corner) == white);
    EXPECT_NE(slurp(config() + "/ferundo/settings.ini").find("timer=1"), std::string::npos);
    // In play the time runs, and the field outside the box is the rules' own.
    std::ofstream(dir_.file("rest.txt")) << "click 600 400\n399*\n";
    replayed(dir_, dir_.file("rest.txt"), 400);
    const Image rules = loadBmp(dir_.file("replay.bmp"));
    ASSERT_TRUE(startPlay());
    // Once the hop lands and the player rests at its start.
    Image resting(1, 1);
    EXPECT_TRUE(eventually([&](const Image& s) { return sameOutside(resting = s.clone(), rules, corner); }));
    EXPECT_FALSE(same(resting, rules));
    xdotool("key t");
    EXPECT_TRUE(eventually([&](const Image& s) { return same(s, rules); })) << "the timer left a trace";
    EXPECT_NE(slurp(config() + "/ferundo/settings.ini").find("timer=0"), std::string::npos);
    closeWindow();
    EXPECT_EQ(program_->exitWithin(), 0);
}

TEST_F(RaceTest, LevelNStartsThereAndAnyOtherIsRefused) {
    ASSERT_FALSE(start({FERUNDO_GAME, "--level", "2"}, "ferundo").empty()) << slurp(dir_.file("err"));
    xdotool("mousemove --window " + window_ + " 100 100");
    ASSERT_TRUE(eventually([](const Image& s) { return s.pixel(505, 330) == LIGHTGREEN; }));
    xdotool("mousemove --window " + window_ + " 600 400 click 1");
    std::ofstream(dir_.file("rest.txt")) << "click 600 400\n599*\n";
    const std::string command = std::string(FERUNDO_REPLAY) + " --level 2 --shot 600:" + dir_.file("level.bmp") + " " +
                                dir_.file("rest.txt") + " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const Image turned = loadBmp(dir_.file("level.bmp"));
    EXPECT_TRUE(eventually([&](const Image& s) { return same(s, turned); })) << "not level 2 at rest";
    for (const char* wrong : {"0", "6", "two", "-1"}) {
        Process refused({FERUNDO_GAME, "--level", wrong},
                        Launch{.display = display_.name(), .err = dir_.file("refused")});
        EXPECT_EQ(refused.exitWithin(), 2) << wrong;
        const std::string said = slurp(dir_.file("refused"));
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find("is not one of 1 to 5"), std::string::npos) << said;
    }
}

TEST_F(RaceTest, TheTimerChosenLastTimeShowsAtOnce) {
    settings("[show]\ntimer=1\n");
    ASSERT_FALSE(start({FERUNDO_GAME}, "ferundo").empty()) << slurp(dir_.file("err"));
    xdotool("mousemove --window " + window_ + " 100 100");
    EXPECT_TRUE(eventually([](const Image& s) { return !boxOf(s, TIMER_WHITE).empty(); }))
        << "the timer chosen last time does not show";
}

// Once every level from the start level to the cup has a best segment, the
// timer shows their sum on a line of its own beneath the time.
TEST_F(RaceTest, TheTimerShowsTheSumOfBestOnceEverySegmentIsKnown) {
    settings("[show]\ntimer=1\n");
    const auto timerInk = [&](const std::string& segments) {
        fs::create_directories(data() + "/ferundo/bests");
        std::ofstream(data() + "/ferundo/bests/level-5-segments.txt") << segments;
        EXPECT_FALSE(start({FERUNDO_GAME}, "ferundo").empty()) << slurp(dir_.file("err"));
        xdotool("mousemove --window " + window_ + " 100 100");
        EXPECT_TRUE(eventually([](const Image& s) { return !boxOf(s, TIMER_WHITE).empty(); }));
        std::this_thread::sleep_for(300ms);
        const Rect ink = boxOf(screenshot(), TIMER_WHITE);
        closeWindow();
        EXPECT_EQ(program_->exitWithin(2000ms), 0);
        return ink;
    };
    const Rect alone = timerInk("segment 4 100\n");  // level 4's: no sum for runs from 5
    const Rect summed = timerInk("segment 5 393\n");
    EXPECT_EQ(summed.y, alone.y) << "the time stays where it was";
    EXPECT_GT(summed.bottom(), alone.bottom() + alone.height) << "no line beneath the time";
}

TEST_F(RaceTest, GShowsTheBestsGhostWhereItsReplayPutsThePlayerAndGAgainLeavesNoTrace) {
    const std::string cup = "# " + recordingComment("ferundo", 5) + "\n" + scriptFile("cup.txt");
    best(cup);
    std::ofstream(dir_.file("best.txt")) << cup;
    // Where the best's replay puts the player on each frame of play.
    std::set<std::pair<int, int>> places;
    {
        std::istringstream csv(replayed(dir_, dir_.file("best.txt")));
        std::string row;
        std::getline(csv, row);
        while (std::getline(csv, row)) {
            std::vector<std::string> f;
            std::istringstream fields(row);
            for (std::string x; std::getline(fields, x, ',');) f.push_back(x);
            if (f[1] == "game" && f[2] == "5") places.insert({std::stoi(f[4]), std::stoi(f[5])});
        }
    }
    ASSERT_FALSE(start({FERUNDO_GAME}, "ferundo").empty()) << slurp(dir_.file("err"));
    xdotool("mousemove --window " + window_ + " 100 100");
    ASSERT_TRUE(eventually([](const Image& s) { return s.pixel(505, 330) == LIGHTGREEN; }));
    xdotool("key g");
    std::this_thread::sleep_for(200ms);
    // The race's one look: half the player's green, half the field's white.
    constexpr Color ghost_look{153, 226, 189};
    EXPECT_TRUE(boxOf(screenshot(), ghost_look).empty()) << "a ghost before the start frame";
    ASSERT_TRUE(startPlay());
    // The ghost walks off while the player stays: each ghost is a player's square on a frame of the replay.
    std::set<std::pair<int, int>> seen;
    const auto until = std::chrono::steady_clock::now() + PATIENCE;
    while (seen.size() < 3 && std::chrono::steady_clock::now() < until) {
        const Image shot = screenshot();
        const Rect ghost = boxOf(shot, ghost_look);
        if (ghost.width != 30 || ghost.height != 30) continue;  // a square partly over more than the field
        EXPECT_TRUE(places.count({static_cast<int>(ghost.x), static_cast<int>(ghost.y)}))
            << "a ghost at " << ghost.x << "," << ghost.y << " where the best's replay never is";
        EXPECT_TRUE(shot.pixel(static_cast<int>(ghost.x) + 15, static_cast<int>(ghost.y) + 15) == ghost_look)
            << "a square, not an outline";
        seen.insert({static_cast<int>(ghost.x), static_cast<int>(ghost.y)});
    }
    EXPECT_GE(seen.size(), 3u) << "the ghost did not move";
    // Past the cup the ghost is on level 6, the player on 5: no ghost.
    EXPECT_TRUE(eventually([&](const Image& s) { return boxOf(s, ghost_look).empty(); }));
    xdotool("key g");
    std::this_thread::sleep_for(300ms);
    std::ofstream(dir_.file("rest.txt")) << "click 600 400\n799*\n";
    replayed(dir_, dir_.file("rest.txt"), 800);
    EXPECT_TRUE(eventually([&](const Image& s) { return same(s, loadBmp(dir_.file("replay.bmp"))); }));
    EXPECT_NE(slurp(config() + "/ferundo/settings.ini").find("ghost=0"), std::string::npos);
}

TEST_F(RaceTest, RAfterTheCupStartsAFreshRunOnItsStartFrameAndEachRunIsKeptWhole) {
    const std::string out = dir_.file("run.txt");
    Listener server;
    std::string heard;
    std::thread reader([&] { heard = server.readAll(); });
    ASSERT_FALSE(start({FERUNDO_REPLAY, "--record", out, "--splits-server", server.address()}, "ferundo-replay",
                       dir_.file("live.csv"))
                     .empty())
        << slurp(dir_.file("err"));
    ASSERT_TRUE(startPlay());
    // A run given up on the way, one to the cup, and the one R starts after it.
    ASSERT_TRUE(testing::waitUntil([&] { return rests(player()); }));
    ASSERT_TRUE(holdUntil("d", [](const Rect& p) { return p.x > PLAYER_START.x; }));
    xdotool("key r");
    ASSERT_TRUE(testing::waitUntil([&] { return player().x == PLAYER_START.x; })) << "R gave no fresh run";
    const int finished = 2;
    ASSERT_TRUE(cupRunByHand()) << "the player at " << player().x << "," << player().y;
    ASSERT_TRUE(eventually(pastTheCup)) << "the landing missed the cup";
    xdotool("key r");
    ASSERT_TRUE(eventually(playing)) << "R after the cup gave no field";
    ASSERT_TRUE(testing::waitUntil([&] { return rests(player()); })) << "the fresh run's hop does not land";
    closeWindow();
    ASSERT_EQ(program_->exitWithin(), 0) << slurp(dir_.file("err"));
    reader.join();
    // The split timer heard each run start and be reset, and the finished one split.
    const auto count = [&](const std::string& line) {
        std::size_t n = 0;
        for (std::size_t at = heard.find(line); at != std::string::npos; at = heard.find(line, at + 1)) ++n;
        return n;
    };
    const std::string start = "starttimer\r\nalwayspausegametime\r\nsetgametime 0.01\r\n";
    EXPECT_EQ(heard.rfind("reset\r\nsetsplitname 0 Level 5\r\n" + start, 0), 0u) << heard;
    EXPECT_EQ(count("starttimer\r\n"), static_cast<std::size_t>(finished + 1)) << heard;
    EXPECT_EQ(count("reset\r\n" + start), static_cast<std::size_t>(finished)) << heard;
    EXPECT_TRUE(heard.ends_with("\r\nreset\r\n")) << heard;
    EXPECT_EQ(count("split\r\n"), 1u) << heard;
    // Every run a script of its own that replays alone; the live rows are theirs, one after another.
    std::string all = "frame,stage,lvl,angle,x,y,speed,on_ground\n";
    for (int run = 1; run <= finished + 1; ++run) {
        const std::string file = run == 1 ? out : dir_.file("run-" + std::to_string(run) + ".txt");
        ASSERT_TRUE(fs::exists(file)) << file;
        const std::string script = slurp(file);
        EXPECT_EQ(script.rfind("# recorded by ferundo-replay --record, start level 5", 0), 0u) << script;
        const std::string csv = replayed(dir_, file);
        all += csv.substr(csv.find('\n') + 1);
        if (run > 1) {
            // Its first frame is its start frame: a press at the button's centre.
            EXPECT_EQ(csv.substr(csv.find('\n') + 1, 14), "1,game,5,0,50,") << csv.substr(0, 200);
        }
        if (run == finished) {
            EXPECT_NE(csv.find(",game,6,"), std::string::npos) << "the finished run does not finish";
        }
    }
    EXPECT_FALSE(fs::exists(dir_.file("run-" + std::to_string(finished + 2) + ".txt")));
    EXPECT_EQ(slurp(dir_.file("live.csv")), all);
    // The finished run is the category's best now, and it finishes by the rules.
    const std::string best = slurp(bestFile());
    ASSERT_FALSE(best.empty());
    const RunTimes times = timeRun(best, 5);
    ASSERT_TRUE(times.finish);
    EXPECT_NE(best.find("# split 5 " + std::to_string(*times.finish) + "\n"), std::string::npos) << best;
    EXPECT_NE(heard.find("setgametime " + gameSeconds(*times.finish) + "\r\nsplit\r\n"), std::string::npos) << heard;
}

TEST_F(RaceTest, OwnKeysPlayAndTheScriptStillSaysADAndSpace) {
    settings("[keys]\nleft=J\nright=L\njump=K\nrestart=Backspace\n");
    const std::string out = dir_.file("run.txt");
    ASSERT_FALSE(start({FERUNDO_REPLAY, "--record", out}, "ferundo-replay", dir_.file("live.csv")).empty())
        << slurp(dir_.file("err"));
    ASSERT_TRUE(startPlay());
    std::this_thread::sleep_for(1500ms);
    // L a little, D long: D walking would be seen whatever a busy machine does to the keys' times.
    // K long enough that a stalled frame still sees it held: a key down and up between two frames is none.
    xdotool("keydown l sleep 0.2 keyup l keydown d sleep 1.0 keyup d keydown k sleep 0.3 keyup k");
    std::this_thread::sleep_for(300ms);
    xdotool("keydown j sleep 0.2 keyup j key r");  // R restarts nothing now
    std::this_thread::sleep_for(1500ms);
    closeWindow();
    ASSERT_EQ(program_->exitWithin(), 0) << slurp(dir_.file("err"));
    const std::string script = slurp(out);
    EXPECT_NE(script.find(" D"), std::string::npos) << script;
    EXPECT_NE(script.find(" A"), std::string::npos) << script;
    EXPECT_NE(script.find("SPACE"), std::string::npos) << script;
    EXPECT_FALSE(fs::exists(dir_.file("run-2.txt"))) << "R is not the restart key here";
    const std::string live = slurp(dir_.file("live.csv"));
    ASSERT_GT(rows(live), 300u);
    EXPECT_EQ(replayed(dir_, out), live);
    // D itself walked nowhere: the frames it was held are not in the script as D beyond L's.
    std::size_t d_frames = 0;
    std::istringstream lines(script);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" D") == std::string::npos && line.rfind("D", 0) != 0) continue;
        const std::size_t star = line.find('*');
        d_frames += star == std::string::npos ? 1 : std::stoul(line.substr(0, star));
    }
    EXPECT_LT(d_frames, 60u) << "D walked besides L";
}

TEST_F(RaceTest, ABestThatDoesNotFinishIsSetAsideAndTheGamePlays) {
    best("# " + recordingComment("ferundo", 5) + "\nclick 650 500\n100* D\n");
    ASSERT_FALSE(start({FERUNDO_GAME}, "ferundo").empty()) << slurp(dir_.file("err"));
    ASSERT_TRUE(startPlay());
    EXPECT_FALSE(fs::exists(bestFile()));
    EXPECT_TRUE(fs::exists(bestFile() + ".bad"));
    const std::string err = slurp(dir_.file("err"));
    EXPECT_NE(err.find("does not reach the cup"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

TEST_F(RaceTest, AWatchedRunFeedsASplitTimerItsGameTime) {
    Listener server;
    std::string heard;
    std::thread reader([&] { heard = server.readAll(); });
    const std::string cup = dir_.file("cup.txt");
    std::ofstream(cup) << scriptFile("cup.txt");
    ASSERT_FALSE(start({FERUNDO_REPLAY, "--window", cup, "--splits-server", server.address()}, "ferundo-replay",
                       dir_.file("watched.csv"))
                     .empty())
        << slurp(dir_.file("err"));
    EXPECT_EQ(program_->exitWithin(), 0) << slurp(dir_.file("err"));
    reader.join();
    EXPECT_EQ(heard,
              "reset\r\nsetsplitname 0 Level 5\r\nstarttimer\r\nalwayspausegametime\r\nsetgametime 0.01\r\n"
              "setgametime 1.00\r\nsetgametime 2.00\r\nsetgametime 3.00\r\nsetgametime 3.93\r\nsplit\r\nreset\r\n");
    EXPECT_EQ(slurp(dir_.file("watched.csv")), replayed(dir_, cup));
}

// However the game ends mid-run, the timer is left with no attempt running.
TEST_F(RaceTest, QuittingMidRunResetsTheSplitTimerEveryWay) {
    for (const char* way : {"close", "SIGINT", "SIGTERM"}) {
        Listener server;
        std::string heard;
        std::thread reader([&] { heard = server.readAll(); });
        ASSERT_FALSE(start({FERUNDO_GAME, "--splits-server", server.address()}, "ferundo").empty())
            << slurp(dir_.file("err"));
        ASSERT_TRUE(startPlay()) << way;
        std::this_thread::sleep_for(1500ms);
        if (way == std::string("close")) {
            closeWindow();
        } else {
            program_->signal(way == std::string("SIGINT") ? SIGINT : SIGTERM);
        }
        EXPECT_EQ(program_->exitWithin(5000ms), 0) << way << ": " << slurp(dir_.file("err"));
        reader.join();
        EXPECT_TRUE(
            heard.starts_with("reset\r\nsetsplitname 0 Level 5\r\nstarttimer\r\nalwayspausegametime\r\n"
                              "setgametime 0.01\r\nsetgametime 1.00\r\n"))
            << way << ": " << heard;
        EXPECT_TRUE(heard.ends_with("\r\nreset\r\n")) << way << ": " << heard;
    }
}

// Level 2 shows the world half turned: the player enters at the top right,
// so the timer's box sits at the bottom left, off the player. The split
// feed's dot, in the colour of a feed still trying, shows where the box is.
TEST_F(RaceTest, TheTimersBoxKeepsOffThePlayerOnATurnedLevel) {
    settings("[show]\ntimer=1\n");
    int port = 0;
    ::close(testing::listenOnLoopback(port));
    ASSERT_FALSE(
        start({FERUNDO_GAME, "--level", "2", "--splits-server", "127.0.0.1:" + std::to_string(port)}, "ferundo")
            .empty())
        << slurp(dir_.file("err"));
    xdotool("mousemove --window " + window_ + " 100 100");
    ASSERT_TRUE(eventually([](const Image& s) { return s.pixel(505, 330) == LIGHTGREEN; }));
    xdotool("mousemove --window " + window_ + " 600 400 click 1");
    // The opening hop lands at the top right.
    std::this_thread::sleep_for(2500ms);
    ASSERT_TRUE(eventually(
        [](const Image& s) {
            const Rect p = boxOf(s, PLAYER_GREEN);
            return p.width == 30 && p.height == 30 && p.x > 800 && p.y < 100;
        },
        6000ms))
        << "the player does not show whole at the top right";
    const Image shot = screenshot();
    const Rect time = boxOf(shot, FEED_TRYING), player = boxOf(shot, PLAYER_GREEN);
    ASSERT_FALSE(time.empty()) << "no feed's dot";
    ASSERT_EQ(player.width, 30) << "the player is hidden";
    ASSERT_EQ(player.height, 30) << "the player is hidden";
    EXPECT_LT(time.right(), 300);
    EXPECT_GT(time.y, 500);
    EXPECT_GT(player.x, 800);
    EXPECT_LT(player.bottom(), 100);
}

// P goes into practice, straight into play with the box showing; F5 keeps
// the state, F9 goes back to it, F7 pauses, F8 steps one frame; P again
// leaves, and the box with it.
TEST_F(RaceTest, PracticeKeysKeepReturnPauseAndStepOneFrame) {
    ASSERT_FALSE(start({FERUNDO_GAME}, "ferundo").empty()) << slurp(dir_.file("err"));
    xdotool("mousemove --window " + window_ + " 100 100");
    ASSERT_TRUE(eventually([](const Image& s) { return s.pixel(505, 330) == LIGHTGREEN; }));
    const auto player = [this] { return boxOf(screenshot(), PLAYER_GREEN); };
    // Black over most of a part of the field that is white without the box.
    const auto boxed = [](const Image& s) {
        int black = 0;
        for (int y = 30; y < 70; ++y) {
            for (int x = 900; x < 970; ++x) black += s.pixel(x, y) == BLACK ? 1 : 0;
        }
        return black > 40 * 70 / 2;
    };
    xdotool("key p");
    ASSERT_TRUE(eventually([&](const Image& s) { return boxOf(s, PLAYER_GREEN).width == 30 && boxed(s); }))
        << "no practice";
    std::this_thread::sleep_for(2500ms);  // the opening hop lands
    ASSERT_EQ(player().x, 50);
    xdotool("key F5 keydown d sleep 1 keyup d");
    ASSERT_TRUE(eventually([&](const Image& s) { return boxOf(s, PLAYER_GREEN).x > 200; })) << player().x;
    xdotool("key F9");
    ASSERT_TRUE(eventually([&](const Image& s) { return boxOf(s, PLAYER_GREEN).x == 50; })) << player().x;
    xdotool("key F7 keydown d sleep 0.5");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(player().x, 50) << "paused, yet it walked";
    xdotool("key F8 sleep 0.3 keyup d");
    EXPECT_TRUE(eventually([&](const Image& s) { return boxOf(s, PLAYER_GREEN).x == 53; })) << player().x;
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(player().x, 53) << "one frame on, not more";
    xdotool("key p");
    EXPECT_TRUE(eventually([&](const Image& s) { return !boxed(s) && boxOf(s, PLAYER_GREEN).width == 30; }))
        << "the box stayed out of practice";
    closeWindow();
    EXPECT_EQ(program_->exitWithin(2000ms), 0);
}

// A bad line in settings.ini is refused alone, said on standard error and,
// for a launcher that shows none, in the window for a while; the other
// lines stand.
TEST_F(RaceTest, ASettingsFaultShowsInTheWindowAndTheOtherLinesStand) {
    settings("[keys]\nleft=Nokey\nright=L\n");
    ASSERT_FALSE(start({FERUNDO_GAME}, "ferundo").empty()) << slurp(dir_.file("err"));
    EXPECT_TRUE(eventually([](const Image& s) { return !boxOf(s, TIMER_WARNING).empty(); }))
        << "the fault is not in the window";
    const std::string err = slurp(dir_.file("err"));
    EXPECT_NE(err.find("line 2: no key named 'Nokey'"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(eventually([](const Image& s) { return boxOf(s, TIMER_WARNING).empty(); }, 15000ms))
        << "the fault never goes";
    // right=L stands: L walks right, and D no longer does.
    ASSERT_TRUE(startPlay());
    std::this_thread::sleep_for(2500ms);
    xdotool("keydown l sleep 0.5 keyup l");
    EXPECT_TRUE(eventually([](const Image& s) { return boxOf(s, PLAYER_GREEN).x > 80; }));
    closeWindow();
    EXPECT_EQ(program_->exitWithin(2000ms), 0);
}

// R on the menu under --record: no run has begun, so no second file.
TEST_F(RaceTest, ROnTheMenuStartsNoNewRecording) {
    const std::string out = dir_.file("run.txt");
    ASSERT_FALSE(start({FERUNDO_REPLAY, "--record", out}, "ferundo-replay", dir_.file("live.csv")).empty())
        << slurp(dir_.file("err"));
    xdotool("mousemove --window " + window_ + " 100 100");
    ASSERT_TRUE(eventually([](const Image& s) { return s.pixel(505, 330) == LIGHTGREEN; }));
    xdotool("key r sleep 0.3 key r sleep 0.3");
    EXPECT_TRUE(eventually([](const Image& s) { return s.pixel(505, 330) == LIGHTGREEN; })) << "R left the menu";
    closeWindow();
    ASSERT_EQ(program_->exitWithin(2000ms), 0) << slurp(dir_.file("err"));
    EXPECT_TRUE(fs::exists(out));
    EXPECT_FALSE(fs::exists(dir_.file("run-2.txt")));
}

TEST_F(RaceTest, ASplitTimerThatNeverReadsNeverHoldsUpAFrame) {
    Listener server;  // accepts nothing, reads nothing
    const std::string script = dir_.file("long.txt");
    std::ofstream(script) << scriptFile("cup.txt") << "300*\n";
    ASSERT_FALSE(start({FERUNDO_REPLAY, "--window", script, "--splits-server", server.address()}, "ferundo-replay",
                       dir_.file("watched.csv"))
                     .empty())
        << slurp(dir_.file("err"));
    EXPECT_EQ(program_->exitWithin(), 0) << slurp(dir_.file("err"));
    EXPECT_EQ(slurp(dir_.file("watched.csv")), replayed(dir_, script));
}

}  // namespace
}  // namespace ferundo
