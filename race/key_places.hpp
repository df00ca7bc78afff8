#pragma once

namespace ferundo {

// A key's place on the keyboard as a number: the USB HID usage (SDL's
// scancodes are these; a browser's "KeyA" .. "KeyZ" are A_PLACE ..
// Z_PLACE); NO_PLACE for none.
inline constexpr int NO_PLACE = 0;
inline constexpr int A_PLACE = 4;
inline constexpr int Z_PLACE = 29;

// Which place the game reads for a letter (its lower-case code, 'a' or 'd'):
// the place the keyboard layout puts the letter on (on AZERTY, A is where
// QWERTY has Q); on a layout without Latin letters (Russian, Greek), the
// letter's `usual` place, where a QWERTY keyboard has it. `keyAt` gives the
// character (lower case, 0 for none or unknown) at a place, `placeOf` the
// first place of a character or NO_PLACE. A layout known only in part (the
// page learns it a key at a time) gives NO_PLACE rather than the usual
// place when that place holds another Latin letter.
// (A template, so that the page's wasm carries no std::function for it.)
template <class KeyAt, class PlaceOf>
int keyPlace(int letter, int usual, const KeyAt& keyAt, const PlaceOf& placeOf) {
    // A Latin layout has Latin letters on its letter keys. One without
    // them may still leave a Latin letter on some other key (Windows names
    // a key by its VK code's letter where the layout gives it no character),
    // which no player of that layout would look for.
    const auto latinLetter = [](int key) { return key >= 'a' && key <= 'z'; };
    bool latin = false;
    for (int place = A_PLACE; place <= Z_PLACE && !latin; ++place) latin = latinLetter(keyAt(place));
    const int found = latin ? placeOf(letter) : NO_PLACE;
    if (found != NO_PLACE) return found;
    const int there = keyAt(usual);
    return latin && latinLetter(there) && there != letter ? NO_PLACE : usual;
}

// The held keys as the page hands them to the game, one bit each.
inline constexpr int LEFT_BIT = 1;   // A
inline constexpr int RIGHT_BIT = 2;  // D
inline constexpr int JUMP_BIT = 4;   // Space

}  // namespace ferundo
