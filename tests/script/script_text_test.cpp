// Scripts saved as UTF-16 (Notepad's "Unicode", PowerShell's `>`) read as
// their UTF-8 copies; UTF-16 that cannot be read says so by name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "script/script.hpp"
#include "script/script_text.hpp"
#include "tests/support/files.hpp"
#include "tests/support/replay_support.hpp"

namespace ferundo {
namespace {

using namespace ferundo::testing;

// The script's UTF-8 as UTF-16 code units, in either byte order, mark first.
std::string utf16(const std::u16string& text, bool little_endian) {
    std::string out = little_endian ? "\xFF\xFE" : "\xFE\xFF";
    for (const char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        out += little_endian ? std::string{low, high} : std::string{high, low};
    }
    return out;
}

// A comment in Russian and one outside the Basic Multilingual Plane: a surrogate pair.
const std::string PLAIN = "click 600 400   # нажать\r\n3* d\n# \xF0\x9F\x8F\x86 cup\n2* space a\n";
const std::u16string WIDE = u"click 600 400   # нажать\r\n3* d\n# \U0001F3C6 cup\n2* space a\n";

TEST(ScriptText, Utf16WithAByteOrderMarkReadsAsItsUtf8Copy) {
    for (const bool le : {true, false}) {
        const std::string text = scriptText(utf16(WIDE, le));
        EXPECT_EQ(text, PLAIN) << (le ? "LE" : "BE");
        EXPECT_EQ(replayRows(text), replayRows(PLAIN));
    }
    EXPECT_EQ(scriptText(utf16(u"", true)), "");
    // Other bytes are left as they are, for the parser to judge.
    for (const std::string& bytes : {PLAIN, std::string("\xEF\xBB\xBFidle\n"), std::string("idle\n\xFF\xFE"),
                                     std::string("idle\0\n", 6), std::string("")}) {
        EXPECT_EQ(scriptText(bytes), bytes);
    }
}

TEST(ScriptText, Utf16ThatCannotBeReadIsOneLineNamingUtf16) {
    const std::string save = "; save it as UTF-8, or as UTF-16 with its byte order mark";
    const std::string le = utf16(WIDE, true);
    const struct {
        const char* what;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"no mark", le.substr(2), "line 1: the script looks like UTF-16 without a byte order mark" + save},
        {"no mark, big-endian", utf16(WIDE, false).substr(2),
         "line 1: the script looks like UTF-16 without a byte order mark" + save},
        {"a lone high surrogate", utf16(u"idle\nidle\n\xD83C idle\n", true),
         "line 3: a UTF-16 high surrogate without its low one" + save},
        {"a high surrogate at the end", utf16(u"idle\n\xD83C", false),
         "line 2: a UTF-16 high surrogate without its low one" + save},
        {"a lone low surrogate", utf16(u"\xDFC6\n", true),
         "line 1: a UTF-16 low surrogate without its high one" + save},
        {"an odd byte at the end", le + "\n", "line 5: UTF-16 text that ends in half a character" + save},
    };
    for (const auto& c : cases) {
        try {
            scriptText(c.bytes);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const ScriptError& e) {
            EXPECT_EQ(e.what(), c.message) << c.what;
        }
    }
}

#ifndef _WIN32  // Windows runs its real tool against this one in tests/windows
// The real tool, a file of each kind as its argument.
TEST(ScriptText, TheToolPrintsTheUtf8CopysRowsOrOneLine) {
    TempDir dir;
    const auto run = [&](const std::string& bytes, const std::string& out) {
        std::ofstream(dir.file("run.txt"), std::ios::binary) << bytes;
        const std::string command = std::string(FERUNDO_REPLAY) + " " + dir.file("run.txt") + " > " + dir.file(out) +
                                    " 2> " + dir.file(out + ".err");
        return WEXITSTATUS(std::system(command.c_str()));
    };
    ASSERT_EQ(run(PLAIN, "utf8"), 0);
    for (const bool le : {true, false}) {
        ASSERT_EQ(run(utf16(WIDE, le), "utf16"), 0);
        EXPECT_EQ(slurp(dir.file("utf16")), slurp(dir.file("utf8")));
        EXPECT_EQ(slurp(dir.file("utf16.err")), "");
    }
    EXPECT_EQ(run(utf16(WIDE, true).substr(2), "bare"), 2);
    EXPECT_EQ(slurp(dir.file("bare")), "");
    EXPECT_EQ(slurp(dir.file("bare.err")),
              "ferundo-replay: line 1: the script looks like UTF-16 without a byte order mark; save it as UTF-8, or as "
              "UTF-16 with its byte order mark\n");
}
#endif

}  // namespace
}  // namespace ferundo
