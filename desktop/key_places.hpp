#pragma once

#include <SDL.h>

#include <functional>

namespace ferundo {

// The race's rule for a letter's key (race/key_places.hpp) on SDL's keymap:
// `keyAt` gives the layout's key at a place, `placeOf` a key's place or
// SDL_SCANCODE_UNKNOWN.
SDL_Scancode keyPlace(SDL_Keycode letter, SDL_Scancode usual, const std::function<SDL_Keycode(SDL_Scancode)>& keyAt,
                      const std::function<SDL_Scancode(SDL_Keycode)>& placeOf);

// The same in the running layout, as SDL has it.
inline SDL_Scancode keyPlace(SDL_Keycode letter, SDL_Scancode usual) {
    return keyPlace(letter, usual, SDL_GetKeyFromScancode, SDL_GetScancodeFromKey);
}

}  // namespace ferundo
