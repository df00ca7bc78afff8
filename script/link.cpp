/*
 * Packs a script into a URL fragment and unpacks such data again. runLink deflates the bytes and
 * spells the result in base64url; fromBase64url and then rawInflate undo that. The functions share
 * no state, and data they cannot read ends in LinkError. runLink does not measure what it builds:
 * linkRefusal compares sizes its caller passes in.
 */
#include "script/link.hpp"

#include <zlib.h>

#include <array>
#include <cstdint>
#include <memory>

#include "world/world.hpp"

namespace ferundo {

namespace {

// A character's index is its six-bit value, for base64url and sextet alike, so the order is part
// of the format.
constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Negative window bits: raw deflate, no zlib header or checksum.
constexpr int RAW_WINDOW_BITS = -15;
constexpr int MEM_LEVEL = 8;

int sextet(char c) {
    const std::size_t at = ALPHABET.find(c);
    if (at == std::string_view::npos) throw LinkError("it is not base64url");
    return static_cast<int>(at);
}

Bytef* in(std::string_view bytes) {
    // zlib's next_in is not const, but it never writes through it.
    return reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
}

}  // namespace

std::string base64url(std::string_view bytes) {
    std::string out;
    // Four characters for three bytes, rounded up as no padding is written: 1 byte takes 2, 2 take
    // 3, 3 take 4.
    out.reserve((bytes.size() * 4 + 2) / 3);
    std::uint32_t bits = 0;
    int held = 0;
    for (const char c : bytes) {
        bits = (bits << 8) | static_cast<unsigned char>(c);
        held += 8;
        while (held >= 6) {
            held -= 6;
            out += ALPHABET[(bits >> held) & 63];
        }
    }
    // The last 2 or 4 bits are filled up with zeros on the right: byte 0x4D gives 19 (T), then its
    // left-over 01 becomes 010000, 16 (Q).
    if (held > 0) out += ALPHABET[(bits << (6 - held)) & 63];
    return out;
}

std::string fromBase64url(std::string_view text) {
    // One sextet alone cannot hold a byte; neither can its leftover bits be set.
    if (text.size() % 4 == 1) throw LinkError("it is not base64url");
    std::string out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t bits = 0;
    int held = 0;
    for (const char c : text) {
        bits = ((bits << 6) | static_cast<std::uint32_t>(sextet(c))) & 0xffffff;
        held += 6;
        if (held >= 8) {
            held -= 8;
            out += static_cast<char>((bits >> held) & 0xff);
        }
    }
    // Left-over bits have to be zero, so a byte string has one accepted spelling: TQ reads as
    // 0x4D, while TR leaves 0001 and is refused.
    if ((bits & ((1u << held) - 1)) != 0) throw LinkError("it is not base64url");
    return out;
}

std::string rawDeflate(std::string_view bytes) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, RAW_WINDOW_BITS, MEM_LEVEL, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        throw LinkError("cannot start zlib's deflate");
    }
    // Made only once deflateInit2 has succeeded; frees zlib's state on return and on throw alike.
    const std::unique_ptr<z_stream, int (*)(z_stream*)> end(&stream, deflateEnd);
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = in(bytes);
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    // deflateBound leaves room for everything in one call.
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw LinkError("zlib's deflate did not finish");
    out.resize(stream.total_out);
    return out;
}

std::string rawInflate(std::string_view data, std::size_t limit) {
    z_stream stream{};
    if (inflateInit2(&stream, RAW_WINDOW_BITS) != Z_OK) throw LinkError("cannot start zlib's inflate");
    const std::unique_ptr<z_stream, int (*)(z_stream*)> end(&stream, inflateEnd);
    stream.next_in = in(data);
    stream.avail_in = static_cast<uInt>(data.size());
    std::string out;
    std::array<char, 1 << 14> block;
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef*>(block.data());
        stream.avail_out = static_cast<uInt>(block.size());
        const int status = inflate(&stream, Z_NO_FLUSH);
        out.append(block.data(), block.size() - stream.avail_out);
        // Tested after each block of 16384 bytes, before the end is looked at, so out outgrows the
        // limit by one block at most and the last block counts too. Exactly limit bytes pass.
        if (out.size() > limit) throw LinkError("it holds more than " + std::to_string(limit) + " bytes");
        if (status == Z_STREAM_END) break;
        // Z_BUF_ERROR with input left over cannot happen: the block was full.
        if (status != Z_OK) throw LinkError("it is not raw deflate");
        // With the input gone and room left in the block, the stream wants bytes that are not
        // there. A full block proves nothing, as zlib may still hold output, so the loop goes
        // round again.
        if (stream.avail_in == 0 && stream.avail_out != 0) throw LinkError("it is not raw deflate: it stops short");
    }
    if (stream.avail_in != 0) throw LinkError("it is not raw deflate: bytes follow its end");
    return out;
}

std::string runLink(std::string_view script, int level, std::string_view base) {
    std::string link = std::string(base) + "#run=" + base64url(rawDeflate(script));
    if (level != START_LEVEL) link += "&level=" + std::to_string(level);
    return link;
}

std::string linkRefusal(std::size_t script_bytes, std::size_t link_characters) {
    const std::string instead = "; keep the script as a file to share, or make a video of it (--video)";
    // Both limits are inclusive; when both are passed, the script's size is the one reported.
    if (script_bytes > MAX_LINK_SCRIPT_BYTES) {
        return "the run is too long for a link: its script holds " + std::to_string(script_bytes) +
               " bytes, more than the " + std::to_string(MAX_LINK_SCRIPT_BYTES) + " the page reads" + instead;
    }
    if (link_characters > MAX_LINK_CHARACTERS) {
        return "the run is too long for a link: it would be " + std::to_string(link_characters) +
               " characters, more than the " + std::to_string(MAX_LINK_CHARACTERS) + " a browser opens" + instead;
    }
    return "";
}

}  // namespace ferundo
