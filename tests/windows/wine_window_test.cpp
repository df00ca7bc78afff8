// The Windows build's real programs under Wine, in a virtual display of the
// test's own: driven with xdotool and checked by their pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/image.hpp"
#include "desktop/sdl_image.hpp"
#include "menu/button.hpp"
#include "tests/support/files.hpp"
#include "tests/support/x11_window.hpp"
#include "tests/support/x_display.hpp"
#include "world/level.hpp"
#include "world/player.hpp"

namespace ferundo {
namespace {

namespace fs = std::filesystem;
using testing::buttonInk;
using testing::ButtonInk;
using testing::findWindow;
using testing::Launch;
using testing::PATIENCE;
using testing::playerLeft;
using testing::playing;
using testing::same;
using testing::slurp;
using testing::waitUntil;
using namespace std::chrono_literals;

// As CMake runs Windows programs: the wrapper, then its Wine folder.
std::vector<std::string> underWine(const std::string& program, const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv{FERUNDO_WINE, FERUNDO_WINE_PREFIX, program};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

class WineWindowTest : public testing::XWindowTest {
protected:
    void start(const std::vector<std::string>& argv) {
        ASSERT_FALSE(
            XWindowTest::start(argv, "--name '^Ферундо$'", Launch{.out = dir_.file("out"), .err = dir_.file("err")})
                .empty())
            << "no window; it said: " << slurp(dir_.file("err"));
    }

    // Closes the window as a window manager would; Wine may take a while to
    // let go of a window with no manager to answer it.
    std::optional<int> closeAndWait() {
        closeWindow();
        return program_->exitWithin();
    }
};

TEST_F(WineWindowTest, TheCaptionIsDrawnAClickStartsPlayDWalksAndClosingEndsWith0) {
    start(underWine(FERUNDO_WINDOWS_GAME));
    pointAt(100, 100);
    ASSERT_TRUE(eventually([](const Image& s) { return s.pixel(505, 330) == LIGHTGREEN; })) << slurp(dir_.file("err"));
    const ButtonInk button = buttonInk(screenshot(), LIGHTGREEN);
    ASSERT_FALSE(button.foreign) << button.foreign->x << "," << button.foreign->y;
    EXPECT_GT(button.ink, 300) << "the caption is missing or drawn as boxes";
    EXPECT_EQ(button.stray, 0);

    pointAt(600, 400);
    ASSERT_TRUE(eventually([](const Image& s) { return s.pixel(505, 330) == GREEN; }));
    xdotool("click 1");
    ASSERT_TRUE(eventually(playing));
    ASSERT_TRUE(eventually([](const Image& s) {
        return playerLeft(s) == 50 && s.pixel(50, 600) == PLAYER_GREEN && s.pixel(50, 599) == WHITE;
    }));
    xdotool("keydown d");
    const bool walked = eventually([](const Image& s) { return playerLeft(s) > 80; });
    xdotool("keyup d");
    EXPECT_TRUE(walked) << "D did not walk the player right";

    EXPECT_EQ(closeAndWait(), std::optional<int>(0)) << slurp(dir_.file("err"));
    EXPECT_EQ(slurp(dir_.file("err")), "");
}

TEST_F(WineWindowTest, AWatchedScriptEndsOnTheNativeShotWithTheNativeRows) {
    // It plays to the cup's level and comes to rest: the window keeps its last picture.
    const std::string script = dir_.file("run.txt");
    std::ofstream(script) << "move 300 300\n20*\nclick 650 500\n112*\n60* D\n600*\n";
    const int frames = 1 + 20 + 1 + 112 + 60 + 600;
    ASSERT_EQ(std::system((std::string(FERUNDO_REPLAY) + " --shot " + std::to_string(frames) + ":" +
                           dir_.file("native.bmp") + " " + script + " > " + dir_.file("native.csv"))
                              .c_str()),
              0);
    start(underWine(FERUNDO_WINDOWS_REPLAY, {"--window", script}));
    const SurfacePtr bmp(SDL_LoadBMP(dir_.file("native.bmp").c_str()));
    ASSERT_TRUE(bmp);
    const Image native = imageOf(bmp.get());
    EXPECT_TRUE(eventually([&](const Image& s) { return same(s, native); })) << slurp(dir_.file("err"));
    ASSERT_EQ(program_->exitWithin(), std::optional<int>(0)) << slurp(dir_.file("err"));
    EXPECT_EQ(slurp(dir_.file("out")), slurp(dir_.file("native.csv")));
}

TEST_F(WineWindowTest, ARecordingUnderANonAsciiNameIsSavedOverAndOverAndReplaysAsPlayed) {
    const std::string out = dir_.file("запись.txt");
    start(underWine(FERUNDO_WINDOWS_REPLAY, {"--record", out}));
    ASSERT_TRUE(startPlay());
    xdotool("keydown d");
    // Two saves at least, the second over the first: what is on disk replays to 200 frames.
    const std::string saved =
        "'" FERUNDO_REPLAY "' '" + out + "' 2>/dev/null | wc -l | awk '$1 > 200 { ok = 1 } END { exit !ok }'";
    const bool twice = waitUntil([&] { return fs::exists(out) && std::system(saved.c_str()) == 0; }, PATIENCE, 100ms);
    xdotool("keyup d");
    ASSERT_TRUE(twice) << "fewer than two saves on disk";
    ASSERT_EQ(closeAndWait(), std::optional<int>(0)) << slurp(dir_.file("err"));
    EXPECT_EQ(slurp(dir_.file("err")), "");
    EXPECT_FALSE(fs::exists(out + ".partial"));
    ASSERT_EQ(std::system((std::string(FERUNDO_REPLAY) + " '" + out + "' > " + dir_.file("native.csv")).c_str()), 0);
    const std::string played = slurp(dir_.file("out"));
    EXPECT_GT(std::count(played.begin(), played.end(), '\n'), 200);
    EXPECT_EQ(played, slurp(dir_.file("native.csv")));
}

// A Russian desktop's keyboard: US and Russian layouts, Russian chosen. The
// keys at A's and D's places give Cyrillic letters and the player walks all
// the same. (Wine takes a Russian layout alone for none it knows: it gives
// the letter keys made-up scancodes then, and no program can find their places.)
TEST_F(WineWindowTest, UnderARussianLayoutTheKeysAtTheLettersPlacesWalk) {
    run("setxkbmap -layout us,ru -option grp:caps_toggle");
    start(underWine(FERUNDO_WINDOWS_GAME));
    pointAt(600, 400);
    ASSERT_TRUE(eventually([](const Image& s) { return s.pixel(505, 330) == GREEN; }));
    xdotool("click 1");
    ASSERT_TRUE(eventually([](const Image& s) {
        return playerLeft(s) == 50 && s.pixel(50, 600) == PLAYER_GREEN && s.pixel(50, 599) == WHITE;
    }));
    xdotool("key ISO_Next_Group");
    // Each key held until the player has walked, however slowly a busy machine runs Wine.
    xdotool("keydown Cyrillic_ve");  // D's place
    const bool walked = eventually([](const Image& s) { return playerLeft(s) > 80; });
    xdotool("keyup Cyrillic_ve");
    ASSERT_TRUE(walked);
    const int right = playerLeft(screenshot());
    xdotool("keydown Cyrillic_ef");  // A's place
    const bool back = eventually([&](const Image& s) { return playerLeft(s) < right - 20; });
    xdotool("keyup Cyrillic_ef");
    EXPECT_TRUE(back);
    EXPECT_EQ(closeAndWait(), std::optional<int>(0)) << slurp(dir_.file("err"));
}

// Explorer's double click and drag, as Wine's start gives them: a console
// window of the tool's own, gone when the tool ends.
class WineConsoleTest : public WineWindowTest {
protected:
    void startInItsOwnConsole(const std::vector<std::string>& args) {
        std::vector<std::string> start{"/wait", "/unix", FERUNDO_WINDOWS_REPLAY};
        start.insert(start.end(), args.begin(), args.end());
        program_.emplace(underWine("start", start),
                         Launch{.display = display_.name(), .out = dir_.file("out"), .err = dir_.file("err")});
        ASSERT_TRUE(program_->started());
        console_ = findWindow(display_.name(), "--name 'ferundo-replay\\.exe$'");
        ASSERT_FALSE(console_.empty()) << "no console window";
    }

    // It waits for a key before its console closes, and ends on one.
    std::optional<int> pressAKey() {
        EXPECT_EQ(program_->exitWithin(2s), std::nullopt) << "it did not wait for a key";
        xdotool("key --window " + console_ + " space");
        return program_->exitWithin();
    }

    static std::string windowsPath(const std::string& path) {
        std::string out = "Z:" + path;
        std::replace(out.begin(), out.end(), '/', '\\');
        return out;
    }

    std::string console_;
};

TEST_F(WineConsoleTest, DoubleClickedTheReplayToolSaysWhatToDoAndWaitsForAKey) {
    startInItsOwnConsole({});
    EXPECT_EQ(pressAKey(), std::optional<int>(2));
}

// Its words, from a command prompt's console (no waiting there: the prompt stays).
TEST_F(WineConsoleTest, WithNoScriptAndTheConsoleAsInputTheUsageSaysWhatToDo) {
    program_.emplace(
        underWine("start", {"/wait", "cmd", "/c",
                            windowsPath(FERUNDO_WINDOWS_REPLAY) + " 2> " + windowsPath(dir_.file("said.txt"))}),
        Launch{.display = display_.name(), .out = dir_.file("out"), .err = dir_.file("err")});
    ASSERT_TRUE(program_->started());
    EXPECT_EQ(program_->exitWithin(), std::optional<int>(2));
    const std::string said = slurp(dir_.file("said.txt"));
    EXPECT_EQ(said.rfind("usage: ferundo-replay [--window] ", 0), 0u) << said;
    EXPECT_NE(said.find("\n\nNo script given. To replay one, drag a script onto ferundo-replay.exe, or run it\n"
                        "from a command prompt: ferundo-replay.exe run.txt (--help says more).\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("Press any key"), std::string::npos);
}

TEST_F(WineConsoleTest, AScriptDraggedOntoTheReplayToolPlaysInTheWindow) {
    const std::string script = dir_.file("run.txt");
    std::ofstream(script) << "move 300 300\n20*\nclick 650 500\n112*\n60* D\n600*\n";
    const int frames = 1 + 20 + 1 + 112 + 60 + 600;
    ASSERT_EQ(std::system((std::string(FERUNDO_REPLAY) + " --shot " + std::to_string(frames) + ":" +
                           dir_.file("native.bmp") + " " + script + " > /dev/null")
                              .c_str()),
              0);
    startInItsOwnConsole({script});
    window_ = findWindow(display_.name(), "--name '^Ферундо$'");
    ASSERT_FALSE(window_.empty()) << "no window";
    const SurfacePtr bmp(SDL_LoadBMP(dir_.file("native.bmp").c_str()));
    ASSERT_TRUE(bmp);
    const Image native = imageOf(bmp.get());
    EXPECT_TRUE(eventually([&](const Image& s) { return same(s, native); }));
    // The run over, its rows stay to be read until a key.
    waitUntil([&] { return findWindow(display_.name(), "--name '^Ферундо$'", 0ms).empty(); }, PATIENCE, 100ms);
    EXPECT_EQ(pressAKey(), std::optional<int>(0));
}

// Started from Explorer or a shortcut, as Wine's start gives it, the game
// has no standard streams: what it says shows in a message box instead, in
// the native game's words, and the box's close ends it with the native status.
class WineNoConsoleTest : public WineWindowTest {
protected:
    // A text as Wine's trace of the windows made writes a wide string.
    static std::string traced(const std::string& utf8) {
        std::string out;
        for (std::size_t i = 0; i < utf8.size();) {
            const auto byte = static_cast<unsigned char>(utf8[i]);
            const int length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
            unsigned code = length == 1 ? byte : byte & (0x7F >> length);
            for (int k = 1; k < length; ++k) code = code << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
            i += static_cast<std::size_t>(length);
            if (code == '\n') {
                out += "\\n";
            } else if (code == '"' || code == '\\') {
                out += '\\';
                out += static_cast<char>(code);
            } else if (code >= 0x20 && code < 0x7F) {
                out += static_cast<char>(code);
            } else {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\%04x", code);
                out += escaped;
            }
        }
        return out;
    }

    void startFromExplorer(const std::vector<std::string>& args) {
        std::vector<std::string> start{"/wait", "/unix", FERUNDO_WINDOWS_GAME};
        start.insert(start.end(), args.begin(), args.end());
        program_.emplace(underWine("start", start), Launch{.display = display_.name(),
                                                           .out = dir_.file("out"),
                                                           .err = dir_.file("trace"),
                                                           .env = {"WINEDEBUG=+win"}});
        ASSERT_TRUE(program_->started());
    }

    // Whether a message box was made showing `words`, within half a minute.
    bool shown(const std::string& words) const {
        const std::string text = traced(words);
        for (int i = 0; i < 300; ++i) {
            const std::string trace = slurp(dir_.file("trace"));
            for (std::size_t at = trace.find(text); at != std::string::npos; at = trace.find(text, at + 1)) {
                if (trace.find(" L\"Static\"", at) < trace.find('\n', at)) return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    // The windows named as the game's that are a message box's size: wider
    // than a window being made, lower than the game's.
    std::vector<std::string> boxes() const {
        std::vector<std::string> found;
        std::istringstream windows(run("xdotool search --name '^Ферундо$'"));
        for (std::string id; windows >> id;) {
            const std::string geometry = run("xdotool getwindowgeometry " + id);
            int width = 0, height = 0;
            const std::size_t at = geometry.find("Geometry: ");
            if (at == std::string::npos || std::sscanf(geometry.c_str() + at, "Geometry: %dx%d", &width, &height) != 2)
                continue;
            if (width > 100 && height > 20 && height < 400) found.push_back(id);
        }
        return found;
    }

    // Presses the button of the box that came, once its window is there, until
    // none is left; the box given the keyboard first, as a click on it would.
    void closeBoxes() const {
        bool seen = false;
        for (int i = 0; i < 300; ++i) {
            const std::vector<std::string> open = boxes();
            if (open.empty() && seen) return;
            seen = seen || !open.empty();
            // To that window alone: a box gone meanwhile leaves no Enter for the game.
            for (const std::string& id : open) xdotool("windowfocus --sync " + id + " key --window " + id + " Return");
            std::this_thread::sleep_for(100ms);
        }
        ADD_FAILURE() << (seen ? "a message box would not close" : "no message box came");
    }

    static std::string nativeSays(const std::string& args) {
        std::string said;
        if (FILE* pipe = ::popen((std::string(FERUNDO_GAME) + " " + args + " 2>&1").c_str(), "r")) {
            char buffer[4096];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) said.append(buffer, n);
            ::pclose(pipe);
        }
        return said.substr(0, said.find('\n'));
    }
};

TEST_F(WineNoConsoleTest, UsageErrorsAndHelpShowInAMessageBoxWithTheStatus) {
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {{{"--level", "9"}, 2}, {{"--keys", "left=T"}, 2}, {{"--bogus"}, 2}, {{"--help"}, 0}};
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        const std::string words = nativeSays(joined);
        ASSERT_FALSE(words.empty()) << joined;
        startFromExplorer(c.args);
        EXPECT_TRUE(shown(words)) << joined << ": no box saying " << words;
        closeBoxes();
        EXPECT_EQ(program_->exitWithin(30s), std::optional<int>(c.status)) << joined;
    }
}

// The player's folder in the Wine folder, gone again after the test whatever it finds.
struct RoamingFerundo {
    RoamingFerundo() {
        for (const auto& user : fs::directory_iterator(fs::path(FERUNDO_WINE_PREFIX) / "drive_c" / "users")) {
            if (fs::exists(user.path() / "AppData" / "Roaming")) path = user.path() / "AppData" / "Roaming" / "Ferundo";
        }
        if (!path.empty()) fs::remove_all(path);
    }
    ~RoamingFerundo() {
        if (!path.empty()) fs::remove_all(path);
    }
    fs::path path;
};

TEST_F(WineNoConsoleTest, ASettingsFileThatDoesNotReadOrABestSetAsideShowsInAMessageBox) {
    const struct {
        const char* file;
        const char* words;
        const char* kept;  // where the file is afterwards
    } cases[] = {{"settings.ini", "line 2: no key named 'Nokey'; that line is left out", "settings.ini"},
                 {"bests/level-5.txt", "will not do (its first comment names no start level); it is now ",
                  "bests/level-5.txt.bad"}};
    for (const auto& c : cases) {
        const RoamingFerundo roaming;
        ASSERT_FALSE(roaming.path.empty());
        fs::create_directories(roaming.path / "bests");
        const std::string text = std::string(c.file) == "settings.ini" ? "[keys]\r\nleft=Nokey\r\n" : "no run\r\n";
        std::ofstream(roaming.path / c.file, std::ios::binary) << text;
        startFromExplorer({});
        EXPECT_TRUE(shown(c.words)) << c.file;
        closeBoxes();
        // Play goes on behind the box; the game, ended here, is not the point.
        run(std::string(FERUNDO_WINE) + " " + FERUNDO_WINE_PREFIX + " taskkill /f /im ferundo.exe");
        EXPECT_NE(program_->exitWithin(30s), std::nullopt) << c.file;
        EXPECT_EQ(slurp(roaming.path / c.kept), text) << c.file << ": the player's file is not as it was";
    }
}

TEST_F(WineWindowTest, WithoutAFontForTheCaptionTheGameSaysSoAndExits1) {
    // Wine's fonts folder has none of the fonts looked for: only the one beside the game.
    const fs::path alone = dir_.path / "alone" / "ferundo.exe";
    fs::create_directories(alone.parent_path());
    fs::copy_file(FERUNDO_WINDOWS_GAME, alone);
    program_.emplace(underWine(alone.string()),
                     Launch{.display = display_.name(), .out = dir_.file("out"), .err = dir_.file("err")});
    EXPECT_EQ(program_->exitWithin(), std::optional<int>(1));
    // The game's one line is text, ended as Windows ends text; only the replay tool's streams are binary.
    EXPECT_EQ(slurp(dir_.file("err")),
              "ferundo: cannot open the button font: no installed font has glyphs for \"Начать\"; "
              "keep DejaVuSans-Bold.ttf beside ferundo.exe, or install a font with Cyrillic\r\n");
}

}  // namespace
}  // namespace ferundo
