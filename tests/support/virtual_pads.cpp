/*
 * Turns lines appended to a file into calls on SDL's virtual joysticks. apply() reads what the
 * file has gained, cuts it into whole lines and hands each to command(), which keeps the open
 * joysticks by name in `pads_`. The destructor unplugs what is left through the same command().
 */
#include "tests/support/virtual_pads.hpp"

#include <fstream>
#include <iterator>
#include <sstream>

namespace ferundo {

VirtualPads::VirtualPads(const char* path) : path_(path != nullptr ? path : "") {}

// Unplugging erases the pad from the map before detaching it, so the loop ends even when SDL
// refuses to detach.
VirtualPads::~VirtualPads() {
    if (SDL_WasInit(SDL_INIT_JOYSTICK) == 0) return;  // SDL_Quit has closed them all
    while (!pads_.empty()) command("unplug " + pads_.begin()->first);
}

// `read_` counts the bytes already taken, and `partial_` keeps a line whose newline has not come
// yet: "button a sou" waits there until a later call brings the rest.
void VirtualPads::apply() {
    if (path_.empty()) return;
    std::ifstream file(path_, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(read_));
    std::string more{std::istreambuf_iterator<char>(file), {}};
    read_ += more.size();
    partial_ += more;
    for (std::size_t end; (end = partial_.find('\n')) != std::string::npos; partial_.erase(0, end + 1)) {
        // The view points into `partial_`, which is cut only after the command returns.
        command(std::string_view(partial_).substr(0, end));
    }
}

bool VirtualPads::command(std::string_view line) {
    std::istringstream words{std::string(line)};
    std::string verb, name, what;
    int value = 0;
    words >> verb >> name;
    const auto pad = pads_.find(name);
    // A name already plugged skips this branch and ends as false below, so its open joystick is
    // never overwritten.
    if (verb == "plug" && pad == pads_.end()) {
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                    SDL_CONTROLLER_BUTTON_MAX, 0);
        SDL_Joystick* joystick = index < 0 ? nullptr : SDL_JoystickOpen(index);
        if (joystick == nullptr) return false;
        pads_.emplace(name, joystick);
        return true;
    }
    if (pad == pads_.end()) return false;
    if (verb == "unplug") {
        // The id must be read before the close, which ends the pointer's use. Detaching takes a
        // device index, and indices shift as devices come and go, so the current one is looked up
        // by id.
        const SDL_JoystickID id = SDL_JoystickInstanceID(pad->second);
        SDL_JoystickClose(pad->second);
        pads_.erase(pad);
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) == id) return SDL_JoystickDetachVirtual(i) == 0;
        }
        return false;
    }
    // SDL's virtual controllers number their buttons and axes as SDL's
    // controller enums do.
    if (verb == "button" && words >> what >> value) {
        const std::map<std::string, int, std::less<>> buttons{{"south", SDL_CONTROLLER_BUTTON_A},
                                                              {"start", SDL_CONTROLLER_BUTTON_START},
                                                              {"back", SDL_CONTROLLER_BUTTON_BACK},
                                                              {"left", SDL_CONTROLLER_BUTTON_DPAD_LEFT},
                                                              {"right", SDL_CONTROLLER_BUTTON_DPAD_RIGHT}};
        const auto button = buttons.find(what);
        return button != buttons.end() &&
               SDL_JoystickSetVirtualButton(pad->second, button->second, static_cast<Uint8>(value != 0)) == 0;
    }
    if (verb == "stick" && words >> value) {
        return SDL_JoystickSetVirtualAxis(pad->second, SDL_CONTROLLER_AXIS_LEFTX, static_cast<Sint16>(value)) == 0;
    }
    return false;
}

}  // namespace ferundo
