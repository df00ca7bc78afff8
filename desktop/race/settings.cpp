/*
 * Reads key bindings and the two show flags from text, writes them back as text, and works out
 * which folders the settings and bests belong in. It touches no file itself: callers pass text in
 * and get text or a path back. Both readers bind an action through bindOne and look for shared
 * keys with twoOnOne, but they treat faults differently. bindKeys gives up at the first fault and
 * changes nothing, while readSettings notes the fault with its line number and reads on. An
 * action's place in ACTION_NAMES is its enum value throughout, so the two lists must keep one
 * order.
 */
#include "desktop/race/settings.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace ferundo {

namespace {
// The result is a view into `s`, good only while that text lives. Dropping '\r' lets a file with
// Windows line ends read like any other.
std::string_view trimmed(std::string_view s) {
    const std::size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const std::size_t last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// The match is exact, so "Left" names no action.
std::optional<Action> actionNamed(std::string_view name) {
    for (std::size_t i = 0; i < ACTION_NAMES.size(); ++i) {
        if (ACTION_NAMES[i] == name) return static_cast<Action>(i);
    }
    return std::nullopt;
}

// One action's binding, checked on its own.
std::optional<std::string> bindOne(std::string_view action_name, std::string_view key_name, KeyBindings& keys) {
    const std::optional<Action> action = actionNamed(trimmed(action_name));
    if (!action) {
        std::string known;
        for (const std::string_view name : ACTION_NAMES) known += (known.empty() ? "" : ", ") + std::string(name);
        return std::string("no action '") + std::string(trimmed(action_name)) + "' (" + known + ")";
    }
    const std::optional<BoundKey> key = keyNamed(trimmed(key_name));
    if (!key) return std::string("no key named '") + std::string(trimmed(key_name)) + "'";
    if (std::find(FIXED_KEYS.begin(), FIXED_KEYS.end(), key->key) != FIXED_KEYS.end()) {
        return keyName(*key) + " is the timer's, the ghost's or the window's";
    }
    // Written only after every check, so a fault leaves `keys` as it was. A key shared with
    // another action is not looked for here, because a later item may still resolve it.
    keys[*action] = *key;
    return std::nullopt;
}

// Compares the keycodes alone, not the usual places, and reports the first pair in the actions'
// order.
std::optional<std::string> twoOnOne(const KeyBindings& keys) {
    for (std::size_t i = 0; i < keys.keys.size(); ++i) {
        for (std::size_t j = i + 1; j < keys.keys.size(); ++j) {
            if (keys.keys[i].key == keys.keys[j].key) {
                return std::string(ACTION_NAMES[i]) + " and " + std::string(ACTION_NAMES[j]) + " are both on " +
                       keyName(keys.keys[i]);
            }
        }
    }
    return std::nullopt;
}

#ifndef _WIN32
// A variable set to nothing counts as not set, so `folder` goes on to its next choice.
std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}
#endif

std::optional<std::filesystem::path> folder(const char* xdg, const char* fallback) {
#ifdef _WIN32
    (void)xdg;
    (void)fallback;
    // Settings and bests are the player's, kept with their roaming profile.
    // Wide, since a profile's folder may have a name outside the ANSI code page.
    const wchar_t* appdata = _wgetenv(L"APPDATA");
    if (appdata == nullptr || *appdata == L'\0') return std::nullopt;
    return std::filesystem::path(appdata) / L"Ferundo";
#else
    // With XDG_DATA_HOME unset and HOME=/home/u, the fallback ".local/share" gives
    // /home/u/.local/share/ferundo.
    if (const auto base = env(xdg)) return std::filesystem::path(*base) / "ferundo";
    if (const auto home = env("HOME")) return std::filesystem::path(*home) / fallback / "ferundo";
    return std::nullopt;
#endif
}
}  // namespace

// Entries go by position, in Action's order. They must all differ: readSettings puts clashing
// actions back on these keys and loops until no two share one, so an equal pair here would keep it
// from ending. Two entries left out would be such a pair, both SDLK_UNKNOWN.
KeyBindings::KeyBindings()
    : keys{BoundKey{SDLK_a, SDL_SCANCODE_A},         BoundKey{SDLK_d, SDL_SCANCODE_D},
           BoundKey{SDLK_SPACE, SDL_SCANCODE_SPACE}, BoundKey{SDLK_r, SDL_SCANCODE_R},
           BoundKey{SDLK_p, SDL_SCANCODE_P},         BoundKey{SDLK_F3, SDL_SCANCODE_F3},
           BoundKey{SDLK_F5, SDL_SCANCODE_F5},       BoundKey{SDLK_F9, SDL_SCANCODE_F9},
           BoundKey{SDLK_F6, SDL_SCANCODE_F6},       BoundKey{SDLK_F4, SDL_SCANCODE_F4},
           BoundKey{SDLK_F7, SDL_SCANCODE_F7},       BoundKey{SDLK_F8, SDL_SCANCODE_F8}} {}

std::optional<BoundKey> keyNamed(std::string_view name) {
    if (name.empty()) return std::nullopt;
    // SDL needs a terminated string, which a view does not promise.
    const std::string text(name);
    const SDL_Keycode key = SDL_GetKeyFromName(text.c_str());
    if (key == SDLK_UNKNOWN) return std::nullopt;
    // The place is looked up by the key's name first. Only a name the scancode table lacks takes
    // the place the current layout gives the key.
    SDL_Scancode usual = SDL_GetScancodeFromName(text.c_str());
    if (usual == SDL_SCANCODE_UNKNOWN) usual = SDL_GetScancodeFromKey(key);
    return BoundKey{key, usual};
}

// Copied into a string at once, since SDL's pointer is only sure to last until the next call.
std::string keyName(const BoundKey& key) { return SDL_GetKeyName(key.key); }

std::optional<std::string> bindKeys(std::string_view list, KeyBindings& keys) {
    // All binding is done on a copy, so a fault in the third item does not leave the first two
    // applied.
    KeyBindings bound = keys;
    std::array<bool, ACTION_NAMES.size()> named{};
    while (!list.empty()) {
        // For "left=J,right=L" the first pass has end 6 and removes 7 characters. The second finds
        // no comma, so end becomes the remaining length, 7, and the list is emptied.
        const std::size_t end = std::min(list.find(','), list.size());
        const std::string_view item = list.substr(0, end);
        list.remove_prefix(std::min(end + 1, list.size()));
        const std::size_t equals = item.find('=');
        if (equals == std::string_view::npos) return std::string("'") + std::string(item) + "' is not ACTION=KEY";
        if (auto fault = bindOne(item.substr(0, equals), item.substr(equals + 1), bound)) return fault;
        // bindOne found no fault, so the name is known and the lookup cannot come back empty.
        const auto action = static_cast<std::size_t>(*actionNamed(trimmed(item.substr(0, equals))));
        if (named[action]) return std::string(ACTION_NAMES[action]) + " is named twice";
        named[action] = true;
    }
    // Checked once the whole list is in, so "left=D,right=A" can swap two keys although both are
    // on D halfway. Actions the list leaves out count too: "left=D" alone fails while right is on
    // D.
    if (auto fault = twoOnOne(bound)) return fault;
    keys = bound;
    return std::nullopt;
}

SettingsReading readSettings(std::string_view text) {
    SettingsReading reading;
    Settings& settings = reading.settings;
    std::string section;
    int number = 0;
    // The line that bound each action, for refusing the later of two on one key.
    std::array<int, ACTION_NAMES.size()> bound_at{};
    const auto fault = [&](int line, const std::string& what) {
        reading.faults.push_back("line " + std::to_string(line) + ": " + what);
    };
    // A byte order mark would otherwise hide the '[' or '#' that begins the first line.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    while (!text.empty()) {
        // Counted before blank lines and comments are skipped, so the number matches what an
        // editor shows.
        ++number;
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = trimmed(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
        // Only a line's first character makes it a comment, so "left=;" still binds the semicolon.
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[') {
            section.clear();  // what follows a wrong section's name is in none
            if (line.back() != ']') {
                fault(number, "a section's name ends in ']'");
                continue;
            }
            // A lone "[" was refused above, so the line has at least two characters and the length
            // cannot wrap below zero.
            const std::string name(trimmed(line.substr(1, line.size() - 2)));
            if (name != "keys" && name != "show") {
                fault(number, "no section [" + name + "]");
                continue;
            }
            section = name;
            continue;
        }
        // Splits at the first '=', so "jump==" binds the key named "=".
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            fault(number, std::string("'") + std::string(line) + "' is not NAME=VALUE");
            continue;
        }
        const std::string_view name = trimmed(line.substr(0, equals)), value = trimmed(line.substr(equals + 1));
        if (section == "keys") {
            const auto action = actionNamed(name);
            if (action && bound_at[static_cast<std::size_t>(*action)] != 0) {
                fault(number, std::string(name) + " is set already, on line " +
                                  std::to_string(bound_at[static_cast<std::size_t>(*action)]));
            } else if (auto wrong = bindOne(name, value, settings.keys)) {
                fault(number, *wrong);
            } else {
                // Recorded only for a line that was accepted. After a refused line the entry stays
                // 0, and a later line may still bind that action.
                bound_at[static_cast<std::size_t>(*action)] = number;
            }
        } else if (section == "show" && (name == "timer" || name == "ghost")) {
            if (value != "0" && value != "1") {
                fault(number, std::string(name) + " is 0 or 1");
                continue;
            }
            (name == "timer" ? settings.timer : settings.ghost) = value == "1";
        } else {
            fault(number, std::string("'") + std::string(name) + "' belongs in no section here");
        }
    }
    // Two actions on one key: the later line is refused, its action keeps
    // its usual key, until no two share one (the usual keys never do).
    const KeyBindings usual;
    while (const auto wrong = twoOnOne(settings.keys)) {
        std::size_t latest = 0;
        for (std::size_t i = 0; i < ACTION_NAMES.size(); ++i) {
            for (std::size_t j = 0; j < ACTION_NAMES.size(); ++j) {
                if (i != j && settings.keys.keys[i].key == settings.keys.keys[j].key &&
                    bound_at[i] > bound_at[latest]) {
                    latest = i;
                }
            }
        }
        fault(bound_at[latest], *wrong);
        settings.keys.keys[latest] = usual.keys[latest];
        bound_at[latest] = 0;
    }
    // Faults over shared keys are added after the whole text is read, so they can name earlier
    // lines than those before them. The comparison skips the five characters of "line " and reads
    // the number up to the colon, which puts 9 before 12. It depends on the prefix `fault` writes:
    // stoi throws where it finds no number.
    std::sort(reading.faults.begin(), reading.faults.end(), [](const std::string& a, const std::string& b) {
        return std::stoi(a.substr(5)) < std::stoi(b.substr(5));
    });
    return reading;
}

std::string settingsText(const Settings& settings) {
    std::string text =
        "# ferundo's settings: the keys for each action, and whether T's timer and G's ghost show.\n[keys]\n";
    // Every action is written, those on their usual keys too, so the text does not depend on the
    // defaults.
    for (std::size_t i = 0; i < ACTION_NAMES.size(); ++i) {
        text += std::string(ACTION_NAMES[i]) + "=" + keyName(settings.keys.keys[i]) + "\n";
    }
    text += std::string("[show]\ntimer=") + std::string(settings.timer ? "1" : "0") +
            "\nghost=" + (settings.ghost ? "1" : "0") + "\n";
    return text;
}

// Only names the path; the folder may not exist yet.
std::optional<std::filesystem::path> settingsFile() {
    const auto base = folder("XDG_CONFIG_HOME", ".config");
    if (!base) return std::nullopt;
    return *base / "settings.ini";
}

std::optional<std::filesystem::path> bestsFolder() {
    const auto base = folder("XDG_DATA_HOME", ".local/share");
    if (!base) return std::nullopt;
    return *base / "bests";
}

}  // namespace ferundo
