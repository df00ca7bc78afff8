// Controllers, Enter and fullscreen as the desktop front end turns them into
// the game's input: held keys and presses, with the window scaled or not.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "desktop/controllers.hpp"
#include "desktop/shell.hpp"
#include "tests/support/virtual_pads.hpp"
#include "desktop/picture_placement.hpp"
#include "menu/button.hpp"
#include "script/recorder.hpp"
#include "script/script_frames.hpp"

namespace ferundo {
namespace {

bool operator==(const Keys& a, const Keys& b) { return a.a == b.a && a.d == b.d && a.space == b.space; }

TEST(ControllerKeys, DPadStickAndSouthHoldTheGamesKeys) {
    struct Case {
        PadState pad;
        Keys keys;
    };
    const Case cases[] = {
        {{}, {}},
        {{.left = true}, {.a = true}},
        {{.right = true}, {.d = true}},
        {{.south = true}, {.space = true}},
        {{.stick_x = -STICK_HALF_WAY}, {}},  // half way is not past it
        {{.stick_x = STICK_HALF_WAY}, {}},
        {{.stick_x = -STICK_HALF_WAY - 1}, {.a = true}},
        {{.stick_x = STICK_HALF_WAY + 1}, {.d = true}},
        {{.stick_x = -32768}, {.a = true}},
        {{.stick_x = 32767}, {.d = true}},
        {{.left = true, .stick_x = 32767}, {.a = true, .d = true}},
        {{.right = true, .south = true, .stick_x = 20000}, {.d = true, .space = true}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(keysHeldBy(c.pad) == c.keys) << c.pad.left << c.pad.right << c.pad.south << " " << c.pad.stick_x;
    }
    EXPECT_TRUE(combined({.a = true}, {.d = true, .space = true}) == (Keys{true, true, true}));
}

TEST(FullscreenPicture, TheLargestWholeMultipleThatFitsCentred) {
    struct Case {
        int w, h;
        Rect area;
    };
    const Case cases[] = {
        {1000, 650, {0, 0, 1000, 650}},   {2560, 1440, {280, 70, 2000, 1300}},  {1920, 1080, {460, 215, 1000, 650}},
        {3000, 1950, {0, 0, 3000, 1950}}, {3840, 2160, {420, 105, 3000, 1950}}, {1999, 1299, {499, 324, 1000, 650}},
        {800, 600, {0, 40, 800, 520}},  // smaller than 1x: the largest that fits
        {1000, 600, {38, 0, 923, 600}},   {1366, 600, {221, 0, 923, 600}},
    };
    for (const Case& c : cases) {
        const Placement p = placePicture(c.w, c.h);
        EXPECT_EQ(p.area, c.area) << c.w << "x" << c.h;
        EXPECT_EQ(p.fillsWindow(), c.w == 1000 && c.h == 650);
    }
}

// Every window pixel of a rectangle's window area shows a game pixel of the
// rectangle, and no pixel outside it does; pointers map to what they point at.
TEST(FullscreenPicture, WindowAreasAndPointersAgreeWithThePicture) {
    const Rect rects[] = {
        {0, 0, 1000, 650}, {50, 600, 50, 50}, {999, 649, 1, 1}, {500, 325, 200, 200}, {-10, -10, 30, 30}};
    for (const auto& [w, h] : {std::pair{2560, 1440}, {800, 600}, {1366, 768}, {1000, 600}, {3000, 1950}}) {
        const Placement p = placePicture(w, h);
        for (const Rect& r : rects) {
            const Rect area = windowArea(p, r);
            const Rect inside = intersection(r, {0, 0, 1000, 650});
            for (Coord y = area.y - 3; y < area.bottom() + 3; ++y) {
                for (Coord x = area.x - 3; x < area.right() + 3; ++x) {
                    const bool shows = inside.contains(gamePoint(p, {x, y})) && p.area.contains({x, y});
                    ASSERT_EQ(area.contains({x, y}), shows) << w << "x" << h << " at " << x << "," << y;
                }
            }
        }
        // The bars lie outside the picture, and so does a pointer on them.
        EXPECT_FALSE(Rect({0, 0, 1000, 650}).contains(gamePoint(p, {p.area.x - 1, p.area.y})));
        EXPECT_FALSE(Rect({0, 0, 1000, 650}).contains(gamePoint(p, {p.area.right(), p.area.bottom()})));
        EXPECT_EQ(gamePoint(p, {p.area.x, p.area.y}), (Point{0, 0}));
        // Below 1x some game pixels are not shown at all; at whole multiples all are.
        if (p.area.width % 1000 == 0) {
            EXPECT_EQ(gamePoint(p, {p.area.right() - 1, p.area.bottom() - 1}), (Point{999, 649}));
        }
    }
    const Placement twice = placePicture(2560, 1440);
    EXPECT_EQ(windowArea(twice, BUTTON_RECT), (Rect{1280, 720, 400, 400}));
    EXPECT_EQ(gamePoint(twice, {1280 + 399, 720 + 399}), (Point{699, 524}));
    EXPECT_EQ(gamePoint(twice, {1280 + 400, 720}), (Point{700, 325}));
}

// A scaled copy of what changed leaves the window as a whole scaled copy of
// the new picture would, and each window pixel is the game pixel it shows.
TEST(FullscreenPicture, ChangedAreasScaleAsTheWholePictureDoes) {
    std::mt19937 random(7);
    Image screen(1000, 650);
    for (int y = 0; y < 650; ++y)
        for (int x = 0; x < 1000; ++x) screen.row(y)[x] = random() & 0xFFFFFF;
    for (const auto& [w, h] : {std::pair{2560, 1440}, {800, 600}, {1366, 768}}) {
        const Scaler scaler(placePicture(w, h));
        const Placement& p = scaler.placement();
        Image window(w, h);
        window.fill(WHITE);
        scaler.copyAll(screen, window);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const Point at = gamePoint(p, {x, y});
                const Color want =
                    p.area.contains({x, y}) ? screen.pixel(static_cast<int>(at.x), static_cast<int>(at.y)) : BLACK;
                ASSERT_EQ(window.pixel(x, y), want) << w << "x" << h << " at " << x << "," << y;
            }
        }
        const Rect changes[] = {{37, 590, 50, 50}, {40, 588, 50, 50}, {999, 0, 1, 650}, {0, 649, 1000, 1}};
        for (const Rect& r : changes) {
            screen.fill(Color{static_cast<std::uint8_t>(r.x), 20, 30}, r);
            scaler.copy(screen, window, windowArea(p, r));
        }
        Image whole(w, h);
        scaler.copyAll(screen, whole);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) ASSERT_EQ(window.pixel(x, y), whole.pixel(x, y)) << x << "," << y;
    }
}

#ifndef _WIN32  // setenv
// The real shell on SDL's drawing-nowhere driver, with controllers that
// exist only in SDL.
class ShellStart : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        // The dummy driver's window never has the focus that controller input needs.
        ::setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
    }
    static void TearDownTestSuite() {
        ::unsetenv("SDL_VIDEODRIVER");
        ::unsetenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS");
    }
};

class ShellInput : public ShellStart {
protected:
    void pad(const std::string& line) { ASSERT_TRUE(pads_->command(line)) << line; }
    void key(SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
        e.key.keysym.mod = mod;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    static std::vector<Event> presses(const FrameInput& input) { return input.events; }
    // Controllers play from the frame after the first is shown.
    void SetUp() override { shell_.present(); }

    Shell shell_;
    std::optional<VirtualPads> pads_{std::in_place, nullptr};
};

const Event AT_THE_BUTTON{Event::Kind::press, {600, 425}, 1};

TEST_F(ShellInput, SouthOrStartOnTheMenuPressTheButtonsCentre) {
    pad("plug one");
    shell_.poll(Stage::menu);
    for (const char* button : {"south", "start"}) {
        pad(std::string("button one ") + button + " 1");
        const FrameInput down = shell_.poll(Stage::menu);
        EXPECT_EQ(down.events, std::vector<Event>{AT_THE_BUTTON}) << button;
        EXPECT_EQ(down.keys.space, std::string(button) == "south");
        // Held is no new press.
        EXPECT_TRUE(shell_.poll(Stage::menu).events.empty());
        pad(std::string("button one ") + button + " 0");
        shell_.poll(Stage::menu);
    }
    // In play South jumps and presses nothing.
    pad("button one south 1");
    const FrameInput play = shell_.poll(Stage::game);
    EXPECT_TRUE(play.events.empty());
    EXPECT_TRUE(play.keys == (Keys{.space = true}));
}

// A pad plugged in before the game starts: SDL's controller support opens
// only once the first frame is shown, and the pad then plays from the next.
TEST_F(ShellStart, APadPluggedBeforeStartPlaysFromTheSecondFrame) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    std::optional<Shell> shell;  // ends after the pad, with SDL
    VirtualPads pads(nullptr);
    ASSERT_TRUE(pads.command("plug early"));
    ASSERT_TRUE(pads.command("button early right 1"));
    shell.emplace();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_GAMECONTROLLER), 0u) << "controllers opened before the first frame";
    EXPECT_TRUE(shell->poll(Stage::game).keys == Keys{});
    shell->present();
    EXPECT_TRUE(shell->poll(Stage::game).keys == (Keys{.d = true})) << "the pad did not play in the second frame";
    ASSERT_TRUE(pads.command("button early right 0"));
    ASSERT_TRUE(pads.command("stick early -30000"));
    shell->present();
    EXPECT_TRUE(shell->poll(Stage::game).keys == (Keys{.a = true}));
}

TEST_F(ShellInput, SeveralControllersActAsOneAndAnUnpluggedOneLetsGo) {
    pad("plug one");
    pad("plug two");
    shell_.poll(Stage::game);
    pad("button one left 1");
    pad("stick two 30000");
    pad("button two south 1");
    EXPECT_TRUE(shell_.poll(Stage::game).keys == (Keys{true, true, true}));
    pad("unplug two");
    EXPECT_TRUE(shell_.poll(Stage::game).keys == (Keys{.a = true}));
    pad("unplug one");
    EXPECT_TRUE(shell_.poll(Stage::game).keys == Keys{});
    // Plugged in again, it starts from rest.
    pad("plug one");
    shell_.poll(Stage::game);
    pad("stick one -20000");
    EXPECT_TRUE(shell_.poll(Stage::game).keys == (Keys{.a = true}));
}

// What a recording keeps of controller play is keys and presses, and replays as played.
TEST_F(ShellInput, ControllerPlayIsRecordedAsKeysAndPresses) {
    pad("plug one");
    std::vector<FrameInput> played{shell_.poll(Stage::menu)};
    pad("button one south 1");
    played.push_back(shell_.poll(Stage::menu));
    pad("button one south 0");
    pad("button one right 1");
    played.push_back(shell_.poll(Stage::game));
    pad("stick one -30000");
    played.push_back(shell_.poll(Stage::game));
    ScriptRecorder recorder("controllers");
    for (FrameInput& input : played) {
        input.mouse_pos = {0, 0};  // a dummy driver's pointer may be anywhere
        recorder.add(input);
    }
    const std::string text = recorder.text();
    EXPECT_NE(text.find("SPACE click 600 425 1"), std::string::npos) << text;
    EXPECT_NE(text.find("\nD\nA D\n"), std::string::npos) << text;
    const Script script = parseScript(text);
    ScriptFrames frames(script);
    for (const FrameInput& input : played) {
        const FrameInput* replayed = frames.next();
        ASSERT_NE(replayed, nullptr);
        EXPECT_EQ(replayed->events, input.events);
        EXPECT_TRUE(replayed->keys == input.keys);
    }
}

TEST_F(ShellInput, EnterOnTheMenuPressesTheButtonAndAltEnterNeverReachesTheGame) {
    struct Case {
        SDL_Keycode key;
        Uint16 mod;
        Stage stage;
        bool press;
    };
    const Case cases[] = {
        {SDLK_RETURN, KMOD_NONE, Stage::menu, true},  {SDLK_KP_ENTER, KMOD_NONE, Stage::menu, true},
        {SDLK_RETURN, KMOD_NUM, Stage::menu, true},   {SDLK_RETURN, KMOD_NONE, Stage::game, false},
        {SDLK_RETURN, KMOD_LALT, Stage::menu, false}, {SDLK_KP_ENTER, KMOD_RALT, Stage::menu, false},
        {SDLK_SPACE, KMOD_NONE, Stage::menu, false},
    };
    for (const Case& c : cases) {
        key(c.key, c.mod);
        const FrameInput input = shell_.poll(c.stage);
        EXPECT_EQ(input.events, c.press ? std::vector<Event>{AT_THE_BUTTON} : std::vector<Event>{})
            << SDL_GetKeyName(c.key) << " mod " << c.mod;
    }
    EXPECT_TRUE(shell_.placement().fillsWindow());
}

TEST_F(ShellInput, InFullscreenPressesAndThePointerAreInGamePixels) {
    SDL_DisplayMode desktop{};
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
    for (const Uint16 mod : {KMOD_NONE, KMOD_LALT}) {
        key(mod == KMOD_NONE ? SDLK_F11 : SDLK_RETURN, mod);
        EXPECT_TRUE(shell_.poll(Stage::menu).events.empty());
        const Placement p = shell_.placement();
        ASSERT_EQ(p, placePicture(desktop.w, desktop.h)) << "not fullscreen";
        SDL_Event press{};
        press.type = SDL_MOUSEBUTTONDOWN;
        press.button.button = SDL_BUTTON_RIGHT;
        press.button.x = static_cast<int>(p.area.x) + 600 * p.area.width / 1000;
        press.button.y = static_cast<int>(p.area.y) + 425 * p.area.height / 650;
        ASSERT_EQ(SDL_PushEvent(&press), 1);
        key(SDLK_KP_ENTER);
        EXPECT_EQ(shell_.poll(Stage::menu).events,
                  (std::vector<Event>{{Event::Kind::press, {600, 425}, SDL_BUTTON_RIGHT}, AT_THE_BUTTON}));
        // Again: back to the 1000 x 650 window.
        key(mod == KMOD_NONE ? SDLK_F11 : SDLK_KP_ENTER, mod);
        shell_.poll(Stage::menu);
        EXPECT_TRUE(shell_.placement().fillsWindow());
        int w = 0, h = 0;
        SDL_GetWindowSize(SDL_GetWindowFromID(1), &w, &h);
        EXPECT_EQ(w * 1000 + h, 1000'650);
    }
}
#endif

}  // namespace
}  // namespace ferundo
