#pragma once

#include <SDL.h>

#include <map>
#include <memory>

#include "world/player.hpp"

namespace ferundo {

// What a controller holds that the game listens to.
struct PadState {
    bool left = false;   // d-pad
    bool right = false;  // d-pad
    bool south = false;  // A on an Xbox pad
    int stick_x = 0;     // left stick, -32768 to 32767
};

// Past half way, so that a stick resting a little off centre walks nowhere.
inline constexpr int STICK_HALF_WAY = 16384;

// A controller plays with the keyboard's keys: left is A, right is D, South is Space.
constexpr Keys keysHeldBy(const PadState& pad) {
    return {pad.left || pad.stick_x < -STICK_HALF_WAY, pad.right || pad.stick_x > STICK_HALF_WAY, pad.south};
}

constexpr Keys combined(const Keys& a, const Keys& b) { return {a.a || b.a, a.d || b.d, a.space || b.space}; }

// The buttons that press the start button on the menu.
constexpr bool pressesStart(int button) {
    return button == SDL_CONTROLLER_BUTTON_A || button == SDL_CONTROLLER_BUTTON_START;
}

// The game controllers plugged in, all acting as one. SDL announces those
// present at start-up as it does those plugged in later.
class Controllers {
public:
    // Opens or drops a controller, or tells of a button going down; other events are not its business.
    // Returns whether it was a press of pressesStart's buttons.
    bool handle(const SDL_Event& event);
    // Everything every open controller holds; an unplugged one holds nothing.
    Keys held() const;
    std::size_t count() const { return open_.size(); }
    void clear() { open_.clear(); }

private:
    struct Close {
        void operator()(SDL_GameController* c) const { SDL_GameControllerClose(c); }
    };
    std::map<SDL_JoystickID, std::unique_ptr<SDL_GameController, Close>> open_;
};

}  // namespace ferundo
