#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace ferundo::board {

inline constexpr std::size_t MAX_NAME = 32;

// A player's name in Unicode's composed form (NFC), so that "é" typed either
// way is one name; or why it is no name: too long, empty, a character other
// than a letter, digit, space, '-', '_' or '.' (controls, format and
// direction overrides among them), or spaces at an end.
struct BadName {
    std::string why;
};
std::variant<std::string, BadName> checkName(std::string_view name);

// A key is 128 random bits as 32 hexadecimal digits; lower-cased, or nothing.
std::optional<std::string> checkKey(std::string_view key);

// SHA-256 of the bytes, in lower-case hexadecimal.
std::string sha256Hex(std::string_view bytes);

}  // namespace ferundo::board
