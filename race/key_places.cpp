#include "race/key_places.hpp"

namespace ferundo {

namespace {
bool latinLetter(int key) { return key >= 'a' && key <= 'z'; }
}  // namespace

int keyPlace(int letter, int usual, const std::function<int(int)>& keyAt, const std::function<int(int)>& placeOf) {
    // A Latin layout has Latin letters on its letter keys. One without
    // them may still leave a Latin letter on some other key (Windows names
    // a key by its VK code's letter where the layout gives it no character),
    // which no player of that layout would look for.
    bool latin = false;
    for (int place = A_PLACE; place <= Z_PLACE && !latin; ++place) latin = latinLetter(keyAt(place));
    const int found = latin ? placeOf(letter) : NO_PLACE;
    if (found != NO_PLACE) return found;
    const int there = keyAt(usual);
    return latin && latinLetter(there) && there != letter ? NO_PLACE : usual;
}

}  // namespace ferundo
