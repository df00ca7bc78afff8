// The game with controllers that exist only in SDL, worked through the file
// FERUNDO_PAD_SEAM names: for the window tests, never installed.
#include <SDL.h>

#include <optional>

#include "desktop/game_main.hpp"
#include "tests/support/virtual_pads.hpp"

int main(int argc, char** argv) {
    std::optional<ferundo::VirtualPads> pads;
    ferundo::GameHooks hooks;
    // Pads named before start are plugged before the window opens, as a player's may be.
    hooks.before_window = [&] {
        SDL_InitSubSystem(SDL_INIT_JOYSTICK);
        pads.emplace(SDL_getenv("FERUNDO_PAD_SEAM"));
        pads->apply();
    };
    hooks.before_frame = [&] { pads->apply(); };
    return ferundo::gameMain(argc, argv, hooks);
}
