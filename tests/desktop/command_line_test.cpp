// The game's command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/command_line.hpp"

namespace ferundo {
namespace {

// Options may be combined in one call, and a bad one throws UsageError instead of falling back to
// a default. Levels run from 1 to 5, with 5 used when none is given.
TEST(GameOptions, TheCommandLine) {
    EXPECT_EQ(parseGameArguments({}).live.level, 5);
    const GameCommandLine line = parseGameArguments({"--level", "1", "--keys", "jump=K", "--splits-server", "h:9"});
    EXPECT_EQ(line.live.level, 1);
    // The optional must hold a value before the next line dereferences it, so this stops the test
    // on failure.
    ASSERT_TRUE(line.live.keys);
    EXPECT_EQ((*line.live.keys)[Action::jump].key, SDLK_k);
    ASSERT_TRUE(line.live.splits_server);
    EXPECT_EQ(line.live.splits_server->port, "9");
    EXPECT_TRUE(parseGameArguments({"--help"}).help);
    EXPECT_TRUE(parseGameArguments({"--version"}).version);
    // Trailing characters, an empty value and a missing value are refused like a level out of
    // range. Key lists may neither set one action twice nor give one key to two actions.
    for (const std::vector<std::string>& wrong : {std::vector<std::string>{"--level", "0"},
                                                  {"--level", "6"},
                                                  {"--level", "5x"},
                                                  {"--level", ""},
                                                  {"--level"},
                                                  {"--keys", "left=D"},
                                                  {"--keys", "left=J,left=K"},
                                                  {"--keys", "left=J,right=J"},
                                                  {"--splits-server", "nohost"},
                                                  {"--fast"},
                                                  {"script.txt"}}) {
        // Each list has at least one element, so wrong[0] exists.
        EXPECT_THROW(parseGameArguments(wrong), UsageError) << wrong[0];
    }
}

}  // namespace
}  // namespace ferundo
