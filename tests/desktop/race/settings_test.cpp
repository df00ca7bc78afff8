// Keys of the player's own and the settings file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop/race/settings.hpp"
#include "tests/support/files.hpp"

namespace ferundo {
namespace {

namespace fs = std::filesystem;

// Checks how text becomes key bindings and settings, and where the settings file and the folder of
// bests are looked for. bindKeys takes a comma-separated list and gives back a fault or nothing;
// readSettings takes a whole text and gives back settings together with a list of faults. They
// fail differently: one fault in a list binds nothing, while a settings text loses just the faulty
// line. The settings tests build the bindings they expect with bindKeys, so they lean on the first
// test. The last test changes the process's environment and restores it.
TEST(Keys, BindingsFromTheCommandLine) {
    struct Case {
        const char* list;
        const char* fault;  // null: bound
    };
    // A clash is judged against the usual keys still in place, not just those named: "left=D"
    // fails because right keeps D, and "restart=Space" because jump keeps Space. Key names match
    // in either case, as "left=j" shows.
    for (const Case& c : {Case{"left=J,right=L,jump=K,restart=R", nullptr}, Case{"jump=Return", nullptr},
                          Case{"left=Left,right=Right", nullptr}, Case{"left=j", nullptr},
                          Case{"left=D", "left and right are both on D"}, Case{"restart=Space", "jump and restart"},
                          Case{"left=J,right=J", "both on J"}, Case{"left=J,left=K", "left is named twice"},
                          Case{"left=J,left=J", "left is named twice"}, Case{"up=W", "no action 'up'"},
                          Case{"left=Nokey", "no key named 'Nokey'"}, Case{"left", "not ACTION=KEY"},
                          Case{"jump=T", "T is the timer's"}, Case{"restart=G", "G is"}, Case{"left=F11", "F11 is"},
                          Case{"left=", "no key named ''"}}) {
        KeyBindings keys;
        const auto fault = bindKeys(c.list, keys);
        if (c.fault == nullptr) {
            // The message is built only when the check fails, so *fault is read only when there is
            // one.
            EXPECT_FALSE(fault) << c.list << ": " << *fault;
        } else {
            // Must be an ASSERT: the next line dereferences fault.
            ASSERT_TRUE(fault) << c.list;
            EXPECT_NE(fault->find(c.fault), std::string::npos) << *fault;
            EXPECT_EQ(keys, KeyBindings{}) << "a refused list binds nothing";
        }
    }
    KeyBindings keys;
    ASSERT_FALSE(bindKeys("left=J,right=L,jump=K", keys));
    EXPECT_EQ(keys[Action::left], (BoundKey{SDLK_j, SDL_SCANCODE_J}));
    EXPECT_EQ(keys[Action::jump], (BoundKey{SDLK_k, SDL_SCANCODE_K}));
    // Restart is not in the list, so it keeps its usual R.
    EXPECT_EQ(keys[Action::restart], (BoundKey{SDLK_r, SDL_SCANCODE_R}));
    EXPECT_EQ(KeyBindings{}[Action::jump], (BoundKey{SDLK_SPACE, SDL_SCANCODE_SPACE}));
}

TEST(Settings, ReadWrittenAndRefused) {
    Settings mine;
    ASSERT_FALSE(bindKeys("left=J,right=L,jump=K,restart=Backspace", mine.keys));
    mine.timer = true;
    const SettingsReading again = readSettings(settingsText(mine));
    EXPECT_TRUE(again.faults.empty()) << again.faults.front();
    EXPECT_EQ(again.settings, mine);
    EXPECT_EQ(readSettings("").settings, Settings{});
    // A byte order mark, a comment, CRLF line ends, blank lines and spaces around names and values
    // must all pass without a fault.
    const SettingsReading some =
        readSettings("\xEF\xBB\xBF; mine\r\n[show]\r\nghost = 1\r\n\r\n[keys]\r\n jump = K \r\n");
    EXPECT_TRUE(some.faults.empty());
    EXPECT_TRUE(some.settings.ghost);
    EXPECT_FALSE(some.settings.timer);
    EXPECT_EQ(some.settings.keys[Action::jump].key, SDLK_k);
    EXPECT_EQ(some.settings.keys[Action::left].key, SDLK_a);
}

// A wrong line is refused alone: what it would set keeps its usual value,
// and every other line stands.
TEST(Settings, ABadLineIsRefusedAlone) {
    struct Case {
        const char* text;
        std::vector<const char*> faults;  // each found in the fault of its line, in order
        const char* keys;                 // as bindKeys takes them: what the others set
        bool timer = false;
    };
    // Every case's other lines: jump on K (line 2), the timer shown (line 4).
    const std::string around = "[keys]\njump=K\n[show]\ntimer=1\n";
    for (const Case& c : {
             Case{"[keys]\nleft=D\n", {"line 6: left and right are both on D"}, "jump=K", true},
             Case{"[keys]\nleft=Nokey\nright=L\n", {"line 6: no key named 'Nokey'"}, "jump=K,right=L", true},
             Case{"[keys]\nleft=J\nleft=H\n", {"line 7: left is set already, on line 6"}, "jump=K,left=J", true},
             Case{"[keys]\nleft=J\nright=J\n", {"line 7: left and right are both on J"}, "jump=K,left=J", true},
             Case{"[keys]\nrestart=K\n", {"line 6: jump and restart are both on K"}, "jump=K", true},
             Case{"left=J\n", {"line 5: 'left' belongs in no section"}, "jump=K", true},
             Case{"[keys\nleft=J\n", {"line 5: a section's name ends", "line 6"}, "jump=K", true},
             Case{"[sound]\nvolume=3\n", {"line 5: no section [sound]", "line 6"}, "jump=K", true},
             Case{"[show]\ntimer=yes\n", {"line 6: timer is 0 or 1"}, "jump=K", true},
             Case{"[show]\nlouder=1\n", {"line 6"}, "jump=K", true},
             Case{"[keys]\njump\nleft=J\n", {"line 6: 'jump' is not NAME=VALUE"}, "jump=K,left=J", true},
         }) {
        const SettingsReading reading = readSettings(around + c.text);
        // The sizes must agree before the loop indexes both lists.
        ASSERT_EQ(reading.faults.size(), c.faults.size()) << c.text;
        for (std::size_t i = 0; i < c.faults.size(); ++i) {
            EXPECT_NE(reading.faults[i].find(c.faults[i]), std::string::npos) << reading.faults[i];
        }
        Settings expected;
        ASSERT_FALSE(bindKeys(c.keys, expected.keys));
        expected.timer = c.timer;
        EXPECT_EQ(reading.settings, expected) << c.text;
    }
}

#ifndef _WIN32
TEST(Settings, WhereTheFilesAre) {
    // Copies the value into a string, since the pointer from getenv may not outlive a later
    // setenv; an unset variable stays distinct from an empty one.
    const auto keep = [](const char* name) {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    const auto config = keep("XDG_CONFIG_HOME"), data = keep("XDG_DATA_HOME"), home = keep("HOME");
    ::setenv("XDG_CONFIG_HOME", "/x/config", 1);
    ::setenv("XDG_DATA_HOME", "/x/data", 1);
    EXPECT_EQ(settingsFile(), fs::path("/x/config/ferundo/settings.ini"));
    EXPECT_EQ(bestsFolder(), fs::path("/x/data/ferundo/bests"));
    ::setenv("XDG_CONFIG_HOME", "", 1);
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("HOME", "/h", 1);
    // An empty XDG_CONFIG_HOME counts as unset, like the missing XDG_DATA_HOME, so both paths fall
    // back to HOME.
    EXPECT_EQ(settingsFile(), fs::path("/h/.config/ferundo/settings.ini"));
    EXPECT_EQ(bestsFolder(), fs::path("/h/.local/share/ferundo/bests"));
    ::unsetenv("HOME");
    // XDG_CONFIG_HOME is still empty here, so without HOME there is no path to give.
    EXPECT_FALSE(settingsFile());
    for (const auto& [name, value] : {std::pair{"XDG_CONFIG_HOME", config}, {"XDG_DATA_HOME", data}, {"HOME", home}}) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
}
#endif

}  // namespace
}  // namespace ferundo
