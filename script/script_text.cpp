#include "script/script_text.hpp"

#include <algorithm>
#include <cstdint>

#include "script/script.hpp"

namespace ferundo {

namespace {

constexpr const char* SAVE_AS = "; save it as UTF-8, or as UTF-16 with its byte order mark";

void append(std::string& out, char32_t c) {
    const auto byte = [&](char32_t b) { out += static_cast<char>(static_cast<unsigned char>(b)); };
    if (c < 0x80) {
        byte(c);
    } else if (c < 0x800) {
        byte(0xC0 | c >> 6);
        byte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        byte(0xE0 | c >> 12);
        byte(0x80 | (c >> 6 & 0x3F));
        byte(0x80 | (c & 0x3F));
    } else {
        byte(0xF0 | c >> 18);
        byte(0x80 | (c >> 12 & 0x3F));
        byte(0x80 | (c >> 6 & 0x3F));
        byte(0x80 | (c & 0x3F));
    }
}

// Text in UTF-8 holds no NUL; UTF-16 of mostly ASCII holds one in every
// second byte. A quarter of the first kilobytes tells them apart.
bool looksLikeUtf16(std::string_view bytes) {
    const std::string_view head = bytes.substr(0, 4096);
    const auto nuls = static_cast<std::size_t>(std::count(head.begin(), head.end(), '\0'));
    return nuls >= 1 && nuls * 4 >= head.size();
}

}  // namespace

std::optional<std::string> utf8OfUtf16(std::string_view bytes) {
    const bool le = bytes.starts_with("\xFF\xFE");
    const bool be = bytes.starts_with("\xFE\xFF");
    if (!le && !be) {
        if (looksLikeUtf16(bytes)) {
            throw ScriptError(1, std::string("the script looks like UTF-16 without a byte order mark") + SAVE_AS);
        }
        return std::nullopt;
    }
    const auto unit = [&](std::size_t at) -> char32_t {
        const auto first = static_cast<unsigned char>(bytes[at]);
        const auto second = static_cast<unsigned char>(bytes[at + 1]);
        return le ? char32_t(second) << 8 | first : char32_t(first) << 8 | second;
    };
    std::string out;
    out.reserve(bytes.size() / 2);
    std::size_t line = 1;
    const auto fail = [&](const char* what) { throw ScriptError(line, std::string(what) + SAVE_AS); };
    std::size_t at = 2;
    for (; at + 1 < bytes.size(); at += 2) {
        char32_t c = unit(at);
        if (c >= 0xDC00 && c <= 0xDFFF) fail("a UTF-16 low surrogate without its high one");
        if (c >= 0xD800 && c <= 0xDBFF) {
            const char32_t low = at + 3 < bytes.size() ? unit(at + 2) : 0;
            if (low < 0xDC00 || low > 0xDFFF) fail("a UTF-16 high surrogate without its low one");
            c = 0x10000 + ((c - 0xD800) << 10 | (low - 0xDC00));
            at += 2;
        }
        if (c == '\n') ++line;
        append(out, c);
    }
    if (at < bytes.size()) fail("UTF-16 text that ends in half a character");
    return out;
}

std::string scriptText(std::string bytes) {
    if (std::optional<std::string> text = utf8OfUtf16(bytes)) return std::move(*text);
    return bytes;
}

}  // namespace ferundo
