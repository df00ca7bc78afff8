// The letter-then-place rule on Windows' key codes: each layout's keys as
// Windows describes them (a PC scancode, its VK code, MapVirtualKey's
// character), made into SDL's keymap as SDL's Windows driver makes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "desktop/key_places.hpp"

namespace ferundo {
namespace {

// PC scancodes (set 1) of the letter keys, and SDL's scancodes for them.
constexpr std::array<std::pair<int, SDL_Scancode>, 27> PLACES{{
    {0x10, SDL_SCANCODE_Q}, {0x11, SDL_SCANCODE_W}, {0x12, SDL_SCANCODE_E},
    {0x13, SDL_SCANCODE_R}, {0x14, SDL_SCANCODE_T}, {0x15, SDL_SCANCODE_Y},
    {0x16, SDL_SCANCODE_U}, {0x17, SDL_SCANCODE_I}, {0x18, SDL_SCANCODE_O},
    {0x19, SDL_SCANCODE_P}, {0x1E, SDL_SCANCODE_A}, {0x1F, SDL_SCANCODE_S},
    {0x20, SDL_SCANCODE_D}, {0x21, SDL_SCANCODE_F}, {0x22, SDL_SCANCODE_G},
    {0x23, SDL_SCANCODE_H}, {0x24, SDL_SCANCODE_J}, {0x25, SDL_SCANCODE_K},
    {0x26, SDL_SCANCODE_L}, {0x2C, SDL_SCANCODE_Z}, {0x2D, SDL_SCANCODE_X},
    {0x2E, SDL_SCANCODE_C}, {0x2F, SDL_SCANCODE_V}, {0x30, SDL_SCANCODE_B},
    {0x31, SDL_SCANCODE_N}, {0x32, SDL_SCANCODE_M}, {0x56, SDL_SCANCODE_NONUSBACKSLASH},
}};

struct WindowsKey {
    int scancode;
    int vk;    // MapVirtualKey(scancode, MAPVK_VSC_TO_VK)
    int text;  // MapVirtualKey(vk, MAPVK_VK_TO_CHAR): upper case, 0 for none
};

// SDL's keymap as its Windows driver makes it: a letter A to Z becomes its
// lower-case keycode, any other character stays as it is, none leaves the
// key's default.
struct Keymap {
    std::array<SDL_Keycode, SDL_NUM_SCANCODES> keys{};
    explicit Keymap(const std::vector<WindowsKey>& layout) {
        for (int place = SDL_SCANCODE_A; place <= SDL_SCANCODE_Z; ++place)
            keys[place] = SDLK_a + (place - SDL_SCANCODE_A);
        keys[SDL_SCANCODE_NONUSBACKSLASH] = SDLK_BACKSLASH;
        for (const WindowsKey& key : layout) {
            const auto place =
                std::find_if(PLACES.begin(), PLACES.end(), [&](auto p) { return p.first == key.scancode; });
            if (place == PLACES.end() || key.text == 0) continue;
            keys[place->second] = key.text >= 'A' && key.text <= 'Z' ? SDLK_a + (key.text - 'A') : key.text;
        }
    }
    SDL_Scancode place(SDL_Keycode key) const {  // as SDL_GetScancodeFromKey: the first with it
        const auto found = std::find(keys.begin(), keys.end(), key);
        return found == keys.end() ? SDL_SCANCODE_UNKNOWN : static_cast<SDL_Scancode>(found - keys.begin());
    }
};

// Every letter key named by its own place's letter, as in US English.
std::vector<WindowsKey> qwerty() {
    std::vector<WindowsKey> keys;
    for (const auto& [scancode, place] : PLACES) {
        if (place <= SDL_SCANCODE_Z)
            keys.push_back({scancode, 'A' + (place - SDL_SCANCODE_A), 'A' + (place - SDL_SCANCODE_A)});
    }
    return keys;
}

// ЙЦУКЕН: the VK codes of the places' Latin letters, the characters Cyrillic.
std::vector<WindowsKey> russian() {
    const char16_t* cyrillic = u"ФИСВУАПРШОЛДЬТЩЗЙКЫЕГМЦЧНЯ";  // the places A to Z
    std::vector<WindowsKey> keys = qwerty();
    for (WindowsKey& key : keys) key.text = cyrillic[key.vk - 'A'];
    return keys;
}

std::vector<WindowsKey> with(std::vector<WindowsKey> keys, const std::vector<WindowsKey>& changed) {
    for (const WindowsKey& c : changed) {
        const auto at =
            std::find_if(keys.begin(), keys.end(), [&](const WindowsKey& k) { return k.scancode == c.scancode; });
        if (at != keys.end())
            *at = c;
        else
            keys.push_back(c);
    }
    return keys;
}

TEST(KeyPlaces, TheLetterWhereTheLayoutHasItElseTheUsualPlace) {
    const struct {
        const char* layout;
        std::vector<WindowsKey> keys;
        SDL_Scancode a, d;
    } cases[] = {
        {"US", qwerty(), SDL_SCANCODE_A, SDL_SCANCODE_D},
        {"French AZERTY: A on Q's place",
         with(qwerty(), {{0x10, 'A', 'A'}, {0x1E, 'Q', 'Q'}, {0x11, 'Z', 'Z'}, {0x2C, 'W', 'W'}}), SDL_SCANCODE_Q,
         SDL_SCANCODE_D},
        {"Dvorak: A in place, D on H's", with(qwerty(), {{0x23, 'D', 'D'}, {0x20, 'E', 'E'}}), SDL_SCANCODE_A,
         SDL_SCANCODE_H},
        {"Russian", russian(), SDL_SCANCODE_A, SDL_SCANCODE_D},
        {"Russian, keys without characters", with(russian(), {{0x1E, 'A', 0}, {0x20, 'D', 0}}), SDL_SCANCODE_A,
         SDL_SCANCODE_D},
        {"Russian with a Latin A on the key beside Shift", with(russian(), {{0x56, 'A', 'A'}}), SDL_SCANCODE_A,
         SDL_SCANCODE_D},
        {"Russian, the D place's letter elsewhere", with(russian(), {{0x56, 0xE2, 'D'}}), SDL_SCANCODE_A,
         SDL_SCANCODE_D},
    };
    for (const auto& c : cases) {
        const Keymap keymap(c.keys);
        const auto keyAt = [&](SDL_Scancode place) { return keymap.keys[place]; };
        const auto placeOf = [&](SDL_Keycode key) { return keymap.place(key); };
        EXPECT_EQ(keyPlace(SDLK_a, SDL_SCANCODE_A, keyAt, placeOf), c.a) << c.layout;
        EXPECT_EQ(keyPlace(SDLK_d, SDL_SCANCODE_D, keyAt, placeOf), c.d) << c.layout;
    }
}

}  // namespace
}  // namespace ferundo
