#pragma once

#include <functional>

namespace ferundo {

// What a build of the game may add around the loop: the tests' controllers
// that exist only in SDL are plugged here, so the player's game has none.
struct GameHooks {
    std::function<void()> before_window;  // SDL is not yet started
    std::function<void()> before_frame;
};

// The whole game: the command line, the window, the frames; the process's status.
int gameMain(int argc, char** argv, const GameHooks& hooks = {});

}  // namespace ferundo
