#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ferundo::board {

inline constexpr std::size_t MAX_NAME = 32;

// A player's name in Unicode's composed form (NFC), so that "é" typed either
// way is one name; or why it is no name: too long, empty, a character other
// than a letter, digit, space, '-', '_' or '.' (controls, format and
// direction overrides among them), spaces at an end, an invisible character
// (a filler, a variation selector), three marks on one letter, or scripts
// mixed so that one passes for another (a Cyrillic letter among Latin ones).
struct BadName {
    std::string why;
};
std::variant<std::string, BadName> checkName(std::string_view name);

// What a name looks like: ICU's confusable skeletons of it case-folded (so
// that case aside, "alice" is "Alice") and as written (where a capital I
// passes for an l). Two names that share one are taken for each other.
std::vector<std::string> likeness(std::string_view name);

// A key is 128 random bits as 32 hexadecimal digits; lower-cased, or nothing.
std::optional<std::string> checkKey(std::string_view key);

// SHA-256 of the bytes, in lower-case hexadecimal.
std::string sha256Hex(std::string_view bytes);

}  // namespace ferundo::board
