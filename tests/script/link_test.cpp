/*
 * Checks the pieces that turn a run's script into a link and back: raw deflate, then base64url,
 * then the fragment that carries the result. The encoders are held to exact text, the decoders
 * both to round trips and to throwing LinkError on input that is malformed or too large. The last
 * test builds its expected links from the same two encoders, so it checks only how a link is put
 * together.
 */
#include <gtest/gtest.h>

#include <string>

#include "script/link.hpp"

namespace ferundo {
namespace {

TEST(Link, Base64urlWritesEveryRemainderWithoutPadding) {
    const struct {
        // A std::string, not a C string, because the last case is three NUL bytes.
        std::string bytes;
        const char* text;
    } cases[] = {
        {"", ""},
        {"f", "Zg"},
        {"fo", "Zm8"},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg"},
        {"\xfb\xff", "-_8"},  // where base64 has '+' and '/'
        {std::string("\0\0\0", 3), "AAAA"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64url(c.bytes), c.text);
        EXPECT_EQ(fromBase64url(c.text), c.bytes) << c.text;
    }
    // 256 bytes are 85 groups of three and one byte over, so the round trip also ends on a partial
    // group.
    std::string every;
    for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
    EXPECT_EQ(fromBase64url(base64url(every)), every);
}

TEST(Link, Base64urlRefusesWhatNoEncodingWrites) {
    // A lone sextet, padding, base64's own '+' and '/', spaces, and set bits past the last byte.
    for (const char* text : {"Z", "Zm9vY", "Zm8=", "Zm+v", "Zm/v", "Zm 9", "Zh", "Zm9"}) {
        EXPECT_THROW(fromBase64url(text), LinkError) << text;
    }
}

TEST(Link, RawDeflateIsZlibsDefaultWithNoHeader) {
    // zlib's default level with a 32 KB window and memLevel 8, written by Python's zlib.
    EXPECT_EQ(base64url(rawDeflate("click 600 400\n112*\n")),
              base64url(std::string(
                  "\x4b\xce\xc9\x4c\xce\x56\x30\x33\x30\x50\x30\x31\x30\xe0\x32\x34\x34\xd2\xe2\x02\x00", 21)));
    // Each row is 5 or 6 bytes, so the text runs past 500,000 bytes, far beyond the 32 KB window.
    std::string big;
    for (int i = 0; i < 100000; ++i) big += std::to_string(i % 97) + "* D\n";
    for (const std::string& text : {std::string(), std::string("idle\n"), big}) {
        EXPECT_EQ(rawInflate(rawDeflate(text), text.size()), text);
    }
}

TEST(Link, RawInflateRefusesAnythingButOneWholeStreamWithinItsLimit) {
    const std::string script = "click 600 400\n112*\n151* D\n";
    const std::string data = rawDeflate(script);
    EXPECT_EQ(rawInflate(data, script.size()), script);
    // In turn: nothing at all, a stream cut short, a byte after its end, and a reserved block
    // type.
    const std::string wrong[] = {"", data.substr(0, data.size() - 2), data + "x", std::string("\xff\xff\xff", 3)};
    for (const std::string& bad : wrong) EXPECT_THROW(rawInflate(bad, 1 << 20), LinkError) << base64url(bad);
    EXPECT_THROW(rawInflate(data, script.size() - 1), LinkError);
    // 5 MiB of newlines pack into under 6,000 bytes, so only a limit on the output can stop them
    // at 4 MiB.
    const std::string bomb = rawDeflate(std::string(5 << 20, '\n'));
    EXPECT_LT(bomb.size(), 6000u);
    EXPECT_THROW(rawInflate(bomb, 4 << 20), LinkError);
}

TEST(Link, TheLevelTravelsOnlyWhenItIsNotTheStartLevel) {
    const std::string data = base64url(rawDeflate("idle\n"));
    const struct {
        int level;
        const char* base;
        std::string link;
    } cases[] = {
        {5, "", "#run=" + data},
        {3, "", "#run=" + data + "&level=3"},
        {-7, "", "#run=" + data + "&level=-7"},
        {5, "https://example.org/ferundo/index.html", "https://example.org/ferundo/index.html#run=" + data},
        {1, "index.html", "index.html#run=" + data + "&level=1"},
    };
    // Level 5 adds nothing to the link; others, negative ones too, follow as "&level=".
    for (const auto& c : cases) EXPECT_EQ(runLink("idle\n", c.level, c.base), c.link);
}

}  // namespace
}  // namespace ferundo
