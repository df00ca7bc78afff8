#pragma once

#include <SDL.h>

#include <functional>

namespace ferundo {

// Which key the game reads for a letter (A or D): the key the keyboard
// layout puts the letter on (on AZERTY, A is where QWERTY has Q); on a
// layout without Latin letters (Russian, Greek), the letter's usual place,
// where a QWERTY keyboard has it. `keyAt` gives the layout's key at a place,
// `placeOf` a key's place or SDL_SCANCODE_UNKNOWN.
SDL_Scancode keyPlace(SDL_Keycode letter, SDL_Scancode usual, const std::function<SDL_Keycode(SDL_Scancode)>& keyAt,
                      const std::function<SDL_Scancode(SDL_Keycode)>& placeOf);

// The same in the running layout, as SDL has it.
inline SDL_Scancode keyPlace(SDL_Keycode letter, SDL_Scancode usual) {
    return keyPlace(letter, usual, SDL_GetKeyFromScancode, SDL_GetScancodeFromKey);
}

}  // namespace ferundo
