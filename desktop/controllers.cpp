/*
 * Keeps the open controllers in a map by SDL's instance id: handle changes it as events arrive,
 * and held asks SDL for the state of each one at the moment of the call.
 */
#include "desktop/controllers.hpp"

namespace ferundo {

bool Controllers::handle(const SDL_Event& event) {
    switch (event.type) {
        case SDL_CONTROLLERDEVICEADDED: {
            // A controller that cannot be opened is left out: the keyboard still plays.
            std::unique_ptr<SDL_GameController, Close> pad(SDL_GameControllerOpen(event.cdevice.which));
            if (!pad) return false;
            // The added event carries a device index, but the removal and button events carry the
            // instance id, so the key is taken from the opened handle.
            const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad.get()));
            open_.try_emplace(id, std::move(pad));  // already open: the extra handle closes
            return false;
        }
        // Erasing the entry also closes its handle.
        case SDL_CONTROLLERDEVICEREMOVED: open_.erase(event.cdevice.which); return false;
        case SDL_CONTROLLERBUTTONDOWN: return open_.contains(event.cbutton.which) && pressesStart(event.cbutton.button);
        default: return false;
    }
}

Keys Controllers::held() const {
    Keys keys;
    for (const auto& [id, pad] : open_) {
        SDL_GameController* c = pad.get();
        const PadState state{SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_LEFT) != 0,
                             SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_RIGHT) != 0,
                             SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_A) != 0,
                             SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX)};
        // Keys add up across pads: left on one and South on another count as both held.
        keys = combined(keys, keysHeldBy(state));
    }
    return keys;
}

}  // namespace ferundo
