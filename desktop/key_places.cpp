#include "desktop/key_places.hpp"

#include "race/key_places.hpp"

namespace ferundo {

SDL_Scancode keyPlace(SDL_Keycode letter, SDL_Scancode usual, const std::function<SDL_Keycode(SDL_Scancode)>& keyAt,
                      const std::function<SDL_Scancode(SDL_Keycode)>& placeOf) {
    // SDL's scancodes are the places' HID numbers, its keycodes for letters their characters.
    static_assert(SDL_SCANCODE_A == A_PLACE && SDL_SCANCODE_Z == Z_PLACE && SDL_SCANCODE_UNKNOWN == NO_PLACE);
    const int found = ferundo::keyPlace(
        static_cast<int>(letter), static_cast<int>(usual),
        [&](int place) { return static_cast<int>(keyAt(static_cast<SDL_Scancode>(place))); },
        [&](int key) { return static_cast<int>(placeOf(static_cast<SDL_Keycode>(key))); });
    return static_cast<SDL_Scancode>(found);
}

}  // namespace ferundo
