// Live play: its recorded runs, and the best's ghost in its window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>

#include "desktop/race/live_play.hpp"
#include "desktop/sdl_image.hpp"
#include "menu/button.hpp"
#include "race/ghost_layer.hpp"
#include "tests/support/files.hpp"
#include "tests/support/ghost_support.hpp"
#include "tests/support/image_support.hpp"
#include "tests/support/race_support.hpp"
#include "tests/support/support.hpp"

namespace ferundo {
namespace {

namespace fs = std::filesystem;
using namespace ferundo::testing;

TEST(Recording, EachRunsFileName) {
    EXPECT_EQ(runFileName("run.txt", 1), fs::path("run.txt"));
    EXPECT_EQ(runFileName("run.txt", 2), fs::path("run-2.txt"));
    EXPECT_EQ(runFileName("dir.d/run.txt", 3), fs::path("dir.d/run-3.txt"));
    EXPECT_EQ(runFileName("dir/run", 10), fs::path("dir/run-10"));
    EXPECT_EQ(runFileName("a.b.txt", 2), fs::path("a.b-2.txt"));
}

#ifndef _WIN32  // setenv
// An environment variable set for one scope, put back as it was after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* was = std::getenv(name)) was_ = was;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() { was_ ? ::setenv(name_, was_->c_str(), 1) : ::unsetenv(name_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> was_;
};

// What the one window there is, the live play's on SDL's drawing-nowhere
// driver, shows: its surface's own pixels where they are the game's kind.
Image windowPicture() {
    for (Uint32 id = 1; id < 1000; ++id) {
        SDL_Window* window = SDL_GetWindowFromID(id);
        if (window == nullptr) continue;
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        if (surface != nullptr && surface->format->format == SDL_PIXELFORMAT_RGB888) {
            return Image::view(surface->pixels, surface->w, surface->h, surface->pitch);
        }
        return imageOf(surface);
    }
    return Image(1, 1);
}

// Nothing but the menu's black and its button, the pointer over it or not.
bool onlyTheMenu(const Image& picture) {
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const Color c = picture.pixel(x, y);
            if (!(c == BLACK || c == LIGHTGREEN || c == GREEN)) return false;
        }
    }
    return true;
}

// However long the player stays on the menu, the best's ghost waits there
// unseen and starts with the run: on each frame of the run it is where the
// best's replay puts the player on the same frame of its own.
TEST(LivePlayGhost, WaitsOnTheMenuAndRacesFromTheRunsStartFrame) {
    const TempDir dir;
    const ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
    const ScopedEnv config("XDG_CONFIG_HOME", dir.file("config"));
    const ScopedEnv data("XDG_DATA_HOME", dir.file("data"));
    fs::create_directories(dir.path / "config/ferundo");
    fs::create_directories(dir.path / "data/ferundo/bests");
    std::ofstream(dir.path / "config/ferundo/settings.ini") << "[show]\nghost=1\n";
    const std::string best = cupRun();
    std::ofstream(dir.path / "data/ferundo/bests/level-5.txt") << best;
    const std::vector<GhostPlace> places = ghostPlaces(best, 5);
    // The ghost's square where it is over the field alone.
    const Color ghost = ghostOver(WHITE);
    for (const int menu_frames : {1, 2, 40}) {
        SCOPED_TRACE(std::to_string(menu_frames) + " frames on the menu");
        std::promise<Image> text;
        text.set_value(caption().clone());
        LivePlay live(text.get_future(), LiveOptions{});
        for (int i = 0; i < menu_frames; ++i) {
            live.frame();
            ASSERT_TRUE(onlyTheMenu(windowPicture())) << "a ghost on the menu";
        }
        SDL_Event press{};
        press.type = SDL_MOUSEBUTTONDOWN;
        press.button.button = SDL_BUTTON_LEFT;
        press.button.x = 600;
        press.button.y = 400;
        ASSERT_EQ(SDL_PushEvent(&press), 1);
        int compared = 0;
        while (live.game().world.lvl == CUP_LEVEL && live.clock().frames() < places.size()) {
            live.frame();
            ASSERT_EQ(live.game().stage, Stage::game);
            const Rect seen = boxOf(windowPicture(), ghost);
            if (seen.width != 30 || seen.height != 30) continue;  // partly over the player or a wall
            const Rect& want = places[live.clock().frames() - 1].square;
            ASSERT_EQ(seen, want) << "on the run's frame " << live.clock().frames() << " the ghost is at " << seen.x
                                  << "," << seen.y << ", its replay's player at " << want.x << "," << want.y;
            ++compared;
        }
        EXPECT_GT(compared, 100);
    }
}
#endif

}  // namespace
}  // namespace ferundo
