#pragma once

#include <SDL.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferundo {

// A key as the player names it ("J", "Space"): held by its letter where the
// keyboard layout has it, else at its usual place.
struct BoundKey {
    SDL_Keycode key = SDLK_UNKNOWN;
    SDL_Scancode usual = SDL_SCANCODE_UNKNOWN;
    friend bool operator==(const BoundKey&, const BoundKey&) = default;
};

// The actions a player may put on keys of their own. Scripts keep the
// actions' own names (A, D, SPACE) whatever keys play them.
// Practice's own: into and out of practice, its next level, keeping a
// state, going back to it, the next of its slots, slow motion, pause and
// one frame on.
enum class Action { left, right, jump, restart, practice, level, keep, back, slot, slow, pause, advance };
inline constexpr std::array<std::string_view, 12> ACTION_NAMES{
    "left", "right", "jump", "restart", "practice", "level", "keep", "return", "slot", "slow", "pause", "advance"};

struct KeyBindings {
    std::array<BoundKey, ACTION_NAMES.size()> keys;
    KeyBindings();  // A, D, Space, R; P, F3, F5, F9, F6, F4, F7, F8
    const BoundKey& operator[](Action a) const { return keys[static_cast<std::size_t>(a)]; }
    BoundKey& operator[](Action a) { return keys[static_cast<std::size_t>(a)]; }
    friend bool operator==(const KeyBindings&, const KeyBindings&) = default;
};

// T and G show the on-screen timer and the ghost; F11 is the window's.
inline constexpr std::array<SDL_Keycode, 3> FIXED_KEYS{SDLK_t, SDLK_g, SDLK_F11};

// The key SDL knows by `name`, case aside, if any.
std::optional<BoundKey> keyNamed(std::string_view name);
// The name a key is written with in the settings.
std::string keyName(const BoundKey& key);

// Binds from "left=J,right=L,jump=K,restart=R" (any of them, any order);
// the others keep theirs. Returns the fault, then `keys` is unchanged: an
// unknown action or key, a fixed key, an action named twice, or two
// actions on one key.
std::optional<std::string> bindKeys(std::string_view list, KeyBindings& keys);

// What the desktop game remembers between runs.
struct Settings {
    KeyBindings keys;
    bool timer = false;
    bool ghost = false;
    friend bool operator==(const Settings&, const Settings&) = default;
};

// settings.ini: "[keys]" with left=, right=, jump=, restart=; "[show]" with
// timer= and ghost= (0 or 1); '#' and ';' begin comments. A line that is
// wrong, names an action a second time or puts a second action on a key is
// refused alone, with its number and why: what it would set keeps its usual
// value, and the other lines stand.
struct SettingsReading {
    Settings settings;
    std::vector<std::string> faults;  // "line N: why", in the file's order
};
SettingsReading readSettings(std::string_view text);
std::string settingsText(const Settings& settings);

// Where the game keeps its files: settings in $XDG_CONFIG_HOME/ferundo
// (~/.config/ferundo), bests in $XDG_DATA_HOME/ferundo/bests
// (~/.local/share/ferundo/bests); both in %APPDATA%\Ferundo on Windows.
// Nothing when the environment names no home.
std::optional<std::filesystem::path> settingsFile();
std::optional<std::filesystem::path> bestsFolder();

}  // namespace ferundo
