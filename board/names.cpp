#include "board/names.hpp"

#include <openssl/evp.h>
#include <utf8proc.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace ferundo::board {
namespace {

struct Free {
    void operator()(utf8proc_uint8_t* text) const { std::free(text); }
};

bool allowed(utf8proc_int32_t c, bool first) {
    if (c == ' ' || c == '-' || c == '_' || c == '.') return true;
    switch (utf8proc_category(c)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
        return true;
    // Vowel signs and accents that stay apart after composing belong to the letter before.
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
        return !first;
    default:
        return false;
    }
}

}  // namespace

std::variant<std::string, BadName> checkName(std::string_view name) {
    // A name far past the limit is refused before any work on it.
    if (name.size() > MAX_NAME * 4 * 4) return BadName{"a name is at most 32 characters"};
    utf8proc_uint8_t* composed = nullptr;
    const utf8proc_ssize_t length =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(name.data()), static_cast<utf8proc_ssize_t>(name.size()),
                     &composed, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    if (length < 0) return BadName{"a name must be UTF-8"};
    const std::unique_ptr<utf8proc_uint8_t, Free> owned(composed);
    const std::string text(reinterpret_cast<const char*>(composed), static_cast<std::size_t>(length));
    std::size_t count = 0;
    utf8proc_ssize_t at = 0;
    while (at < length) {
        utf8proc_int32_t c = 0;
        at += utf8proc_iterate(composed + at, length - at, &c);
        if (!allowed(c, count == 0)) {
            return BadName{"a name holds only letters, digits, spaces and - _ ."};
        }
        ++count;
    }
    if (count == 0) return BadName{"a name needs at least one character"};
    if (count > MAX_NAME) return BadName{"a name is at most 32 characters"};
    if (text.front() == ' ' || text.back() == ' ') return BadName{"a name neither starts nor ends with a space"};
    return text;
}

std::optional<std::string> checkKey(std::string_view key) {
    if (key.size() != 32) return std::nullopt;
    std::string lower;
    for (const char c : key) {
        if (c >= '0' && c <= '9') lower += c;
        else if (c >= 'a' && c <= 'f') lower += c;
        else if (c >= 'A' && c <= 'F') lower += static_cast<char>(c - 'A' + 'a');
        else return std::nullopt;
    }
    return lower;
}

std::string sha256Hex(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    static constexpr char HEX[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        hex += HEX[digest[i] >> 4];
        hex += HEX[digest[i] & 15];
    }
    return hex;
}

}  // namespace ferundo::board
