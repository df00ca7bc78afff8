// The player's rules as whole runs: each trace is a replay script and the
// rows its run must print. `*` leaves a field unchecked; speeds compare as
// the doubles they print.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "tests/support/replay_support.hpp"

namespace ferundo {
namespace {

using namespace ferundo::testing;

// One replay and the few rows of it worth checking. A row's first field is the frame number and
// also selects the output row to compare with, so it must be a number and never `*`.
struct Trace {
    const char* name;
    const char* script;
    std::vector<const char*> rows;  // frame,stage,lvl,angle,x,y,speed,on_ground
    // y grows downward, so the least y is the highest point the player reaches.
    long long peak = 0;             // least y of the run, when not 0
};

// Play starts on frame 1 with a click, so frame numbers are play frames.
const Trace TRACES[] = {
    {"the opening hop peaks at 455 and lands 5 deep on frame 109",
     "click 600 400\n"
     "129*\n",
     {"1,game,5,0,50,595,-4.9,0", "108,*,*,*,50,600,*,0", "109,game,5,0,50,604,0,1", "113,game,5,0,50,600,0,1"},
     455},
    {"Space on the first frame jumps at once", "click 600 400 SPACE\n", {"1,game,5,0,50,594,-5.4,0"}},
    {"the resting cycle is ten frames",
     "click 600 400\n"
     "122*\n",
     {"114,*,*,*,50,600,0.1,0", "122,*,*,*,50,600,*,0", "123,*,*,*,50,600,0,1"}},
    {"a jump from rest peaks at 426",
     "click 600 400\n"
     "112*\n"
     "10* space\n"
     "120*\n",
     {"114,*,*,*,50,594,-5.4,0"},
     426},
    {"walking left stops one pixel short of the wall",
     "click 600 400\n"
     "112*\n"
     "20* a\n",
     {"121,*,*,*,26,600,*,*", "133,*,*,*,26,600,*,*"}},
    {"A and D beside the left wall: pushed 3 right, once",
     "click 600 400\n"
     "112*\n"
     "20* a\n"
     "6* a d\n",
     {"134,*,*,*,29,600,*,*", "139,*,*,*,29,600,*,*"}},
    {"A and D in open space: no sideways move",
     "click 600 400\n"
     "5* A D\n",
     {"6,*,*,*,50,*,*,*"}},
    {"A held: slips down the wall and out past it at x -31 on frame 128",
     "click 600 400 a\n"
     "128* a\n",
     {"109,*,*,*,26,604,0,1", "127,*,*,*,-28,586,*,*", "128,*,*,*,-31,586,*,*", "129,*,*,*,-34,586,*,0"}},
    {"A and Space held: pushed down through the floor to 655",
     "click 600 400 a space\n"
     "119* a space\n",
     {"1,*,*,*,47,594,-5.4,*", "8,*,*,*,26,*,*,*", "119,*,*,*,26,605,0,1", "120,*,*,*,23,655,0,*"}},
    {"A released after frame 115: climbs inside the wall to -1 and stays",
     "click 600 400 a\n"
     "114* a\n"
     "800*\n",
     {"116,*,*,*,8,*,*,*", "914,*,*,*,8,-1,0,1", "915,*,*,*,8,-1,0,1"}},
    {"resting over the cup leads nowhere",
     "click 600 400\n"
     "112*\n"
     "151* d\n"
     "200*\n",
     {"264,game,5,0,503,600,*,*", "464,game,5,0,503,600,*,*"}},
    {"a landing over the cup finds it on a following frame",
     "click 600 400\n"
     "112*\n"
     "151* d\n"
     "10* space\n"
     "170*\n",
     {"273,game,5,0,503,600,0,1", "274,game,5,0,503,594,-5.4,0", "443,game,6,0,100,*,*,0"}},
};

// A dot on either side makes the comparison numeric, so an expected "0" matches a printed "0.0".
// There is no tolerance: both texts must parse to the same double. Fields without a dot, such as
// stages and positions, must match as text.
bool matches(const std::string& expected, const std::string& actual) {
    if (expected == "*") return true;
    if (expected.find('.') != std::string::npos || actual.find('.') != std::string::npos) {
        return std::strtod(expected.c_str(), nullptr) == std::strtod(actual.c_str(), nullptr);
    }
    return expected == actual;
}

// Each script is replayed once in full, then its rows are looked up by frame number. The ASSERTs
// guard the indexing that follows them, and a failure there ends the whole test, leaving later
// traces unrun. A wrong field is only an EXPECT, so all the wrong fields of a row are reported
// together.
TEST(Traces, RunAsTheRulesSay) {
    for (const Trace& trace : TRACES) {
        const auto rows = replayRows(trace.script);
        for (const std::string expected : trace.rows) {
            const auto want = fields(expected);
            const std::size_t frame = std::stoul(want[0]);
            ASSERT_LT(frame, rows.size()) << trace.name;
            const auto got = fields(rows[frame]);
            ASSERT_EQ(got.size(), want.size()) << trace.name;
            // Field 0 is compared as well, which confirms that `rows[frame]` really is the row of
            // that frame and that the index has not slipped.
            for (std::size_t i = 0; i < want.size(); ++i) {
                EXPECT_TRUE(matches(want[i], got[i]))
                    << trace.name << "\n want " << expected << "\n  got " << rows[frame];
            }
        }
        if (trace.peak != 0) {
            // Starts far above any y these runs reach, so the first row replaces it. It is a long
            // long because std::min needs both arguments to have the type std::stoll returns.
            long long least = 1 << 30;
            // Field 5 is y, after frame, stage, lvl, angle and x. Frames count from 1, so index 0
            // is passed over. The first trace must come to 455 over its 130 frames, one for the
            // click and 129 idle.
            for (std::size_t f = 1; f < rows.size(); ++f) least = std::min(least, std::stoll(fields(rows[f])[5]));
            EXPECT_EQ(least, trace.peak) << trace.name;
        }
    }
}

}  // namespace
}  // namespace ferundo
