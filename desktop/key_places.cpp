#include "desktop/key_places.hpp"

namespace ferundo {

SDL_Scancode keyPlace(SDL_Keycode letter, SDL_Scancode usual, const std::function<SDL_Keycode(SDL_Scancode)>& keyAt,
                      const std::function<SDL_Scancode(SDL_Keycode)>& placeOf) {
    // A Latin layout has Latin letters on its letter keys. One without
    // them may still leave a Latin letter on some other key (Windows names
    // a key by its VK code's letter where the layout gives it no character),
    // which no player of that layout would look for.
    bool latin = false;
    for (int place = SDL_SCANCODE_A; place <= SDL_SCANCODE_Z && !latin; ++place) {
        const SDL_Keycode key = keyAt(static_cast<SDL_Scancode>(place));
        latin = key >= SDLK_a && key <= SDLK_z;
    }
    const SDL_Scancode found = latin ? placeOf(letter) : SDL_SCANCODE_UNKNOWN;
    return found == SDL_SCANCODE_UNKNOWN ? usual : found;
}

}  // namespace ferundo
