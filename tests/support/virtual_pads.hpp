#pragma once

#include <SDL.h>

#include <map>
#include <string>
#include <string_view>

namespace ferundo {

// Controllers that exist only in SDL, worked by lines of text: the window
// tests' way to plug, press and unplug controllers in the real game. Only the
// test build of the game has them (tests/support/pad_game_main.cpp); a player's never does.
//
//   plug NAME | unplug NAME | button NAME south|start|left|right 0|1 | stick NAME X
class VirtualPads {
public:
    // Lines appended to the file at `path` act at the next apply(); none without one.
    explicit VirtualPads(const char* path);
    ~VirtualPads();
    VirtualPads(const VirtualPads&) = delete;
    VirtualPads& operator=(const VirtualPads&) = delete;

    // Acts on the lines the file has gained since the last call.
    void apply();
    // Acts on one line; false when it is not one of the above.
    bool command(std::string_view line);

private:
    std::string path_;
    std::size_t read_ = 0;
    std::string partial_;
    std::map<std::string, SDL_Joystick*, std::less<>> pads_;
};

}  // namespace ferundo
