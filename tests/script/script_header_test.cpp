/*
 * Checks readHeader against hand-written scripts, then headerLines against its exact text and by
 * reading that text back. The two must agree on the comment format, since a header that is written
 * has to survive being read.
 */
#include "script/script_header.hpp"

#include <gtest/gtest.h>

#include "script/script.hpp"

namespace ferundo {
namespace {

// What a file's leading comments say of the run, and what they do not.
TEST(ScriptHeader, ReadFromTheLeadingComments) {
    // `rerecords` is optional so that a missing count differs from a count of 0. A count that is
    // no plain number, such as -1, reads as missing, and a name loses the spaces around it.
    const struct {
        const char* what;
        const char* script;
        std::optional<std::uint64_t> rerecords;
        std::vector<std::string> authors;
        const char* rules;
    } cases[] = {
        {"the studio's own",
         "# recorded by the ferundo studio, start level 5\n# rerecords 12\n# author Алиса\n"
         "# author  Bob Smith \n# rules 1.1.0\nclick 600 400\n",
         12,
         {"Алиса", "Bob Smith"},
         "1.1.0"},
        {"none: a plain recording", "# recorded by ferundo, start level 5\nclick 600 400\n", std::nullopt, {}, ""},
        {"after the first frame: not the header's", "# rerecords 3\nidle\n# rerecords 9\n# author Late\n", 3, {}, ""},
        {"CRLF, a byte order mark, blank lines",
         "\xEF\xBB\xBF# author Ева\r\n\r\n#rerecords 4\r\nidle\r\n",
         4,
         {"Ева"},
         ""},
        {"words that only begin alike",
         "# rerecordsx 5\n# authorship\n# rerecords -1\n# author\nidle\n",
         std::nullopt,
         {},
         ""},
        {"a count of none is a count", "# rerecords 0\nidle\n", 0, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ScriptHeader header = readHeader(c.script);
        EXPECT_EQ(header.rerecords, c.rerecords);
        EXPECT_EQ(header.authors, c.authors);
        EXPECT_EQ(header.rules, c.rules);
    }
}

// Written and read again, the same header; a name never breaks its line.
TEST(ScriptHeader, WrittenAsCommentsThatReadBack) {
    // The newline and the hash each become one space, so " # " turns into three spaces, and the
    // author of spaces alone gets no line.
    const ScriptHeader header{7, {"Алиса", "two\nlines # and a hash", "  "}, "1.1.0"};
    const std::string lines = headerLines(header);
    EXPECT_EQ(lines, "# rerecords 7\n# author Алиса\n# author two lines   and a hash\n# rules 1.1.0\n");
    EXPECT_EQ(countFrames(lines + "idle\n"), 1u) << "comments only: no frame of their own";
    const ScriptHeader back = readHeader(lines);
    EXPECT_EQ(back.rerecords, 7u);
    // A default header still writes its count, so it reads back as 0 and not as missing.
    EXPECT_EQ(headerLines({}), "# rerecords 0\n") << "the studio always says its count";
    EXPECT_EQ(back.authors, (std::vector<std::string>{"Алиса", "two lines   and a hash"}));
    EXPECT_EQ(back.rules, "1.1.0");
}

}  // namespace
}  // namespace ferundo
