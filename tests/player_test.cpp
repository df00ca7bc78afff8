/*
 * Plays scripted key holds through playerStep on level 5 and compares the player with the values
 * expected at chosen frames. Each row of traces() pairs a script with its checks and, for some
 * rows, the highest point reached. The test gives every row a World of its own, counts frames from
 * 1 and walks the checks with one iterator beside the script. Checks must therefore stand in
 * strictly rising frame order, and one that is never reached fails its row.
 */
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <vector>

#include "tests/support.hpp"
#include "world/level.hpp"
#include "world/world.hpp"

namespace ferundo {
namespace {

using namespace ferundo::testing;

struct Hold {
    int frames;
    Keys keys;
};

// What the player must be after play frame `frame`; unset fields are not checked.
struct Seen {
    int frame;
    std::optional<Coord> x;
    std::optional<Coord> y;
    std::optional<double> speed = std::nullopt;
    std::optional<bool> onGround = std::nullopt;
    std::optional<int> lvl = std::nullopt;
};

// The holds run back to back, so their frames must add up to at least the last check's frame: 113
// + 151 + 10 + 130 = 404 just reaches the check at 404. A hold after {113, NONE} first acts on
// frame 114.
struct Trace {
    const char* name;
    std::vector<Hold> script;
    std::vector<Seen> seen;
    std::optional<Coord> peak = std::nullopt;  // the least y of the run
};

// Frame counts are play frames from the opening hop on, on level 5.
const std::vector<Trace>& traces() {
    static const std::vector<Trace> all{
        {"opening hop, no key",
         {{130, NONE}},
         {{1, 50, 595, -4.9, false},
          {108, 50, 600, std::nullopt, false},
          {109, 50, 604, 0.0, true},
          {113, 50, 600, 0.0, true}},
         455},
        {"space on the first frame jumps at once", {{1, SPACE}}, {{1, 50, 594, -5.4, false}}},
        {"resting cycle is ten frames",
         {{113, NONE}, {10, NONE}},
         {{114, 50, 600, 0.1, false}, {122, 50, 600, std::nullopt, false}, {123, 50, 600, 0.0, true}}},
        {"jump from rest", {{113, NONE}, {10, SPACE}, {120, NONE}}, {{114, 50, 594, -5.4, false}}, 426},
        {"walk left stops one pixel short of the wall", {{113, NONE}, {20, A}}, {{121, 26, 600}, {133, 26, 600}}},
        {"A and D together beside the left wall",
         {{113, NONE}, {20, A}, {1, A_D}, {5, A_D}},
         {{134, 29, 600}, {139, 29, 600}}},
        {"A and D together in open space", {{1, NONE}, {5, A_D}}, {{6, 50, std::nullopt}}},
        {"A held: slips out past the left wall",
         {{129, A}},
         {{109, 26, 604, 0.0, true}, {127, -28, 586}, {128, -31, 586}, {129, -34, 586, std::nullopt, false}}},
        {"A and Space held: pushed down through the floor",
         {{120, A_SPACE}},
         {{1, 47, 594, -5.4}, {8, 26, std::nullopt}, {119, 26, 605, 0.0, true}, {120, 23, 655, 0.0}}},
        {"A released after frame 115: climbs inside the wall to the ceiling",
         {{115, A}, {800, NONE}},
         {{116, 8, std::nullopt}, {915, 8, -1, 0.0, true}}},
        {"resting over the cup leads nowhere",
         {{113, NONE}, {151, D}, {200, NONE}},
         {{264, 503, 600, std::nullopt, std::nullopt, 5}, {464, 503, 600, std::nullopt, std::nullopt, 5}}},
        {"a landing over the cup leads to level 6",
         {{113, NONE}, {151, D}, {10, SPACE}, {130, NONE}},
         {{404, 100, std::nullopt, std::nullopt, std::nullopt, 6}}},
    };
    return all;
}

TEST(PlayerStep, TracesOfTheRules) {
    for (const Trace& trace : traces()) {
        World world(5);
        // Bound once for the whole run, so it relies on the same player object living on when the
        // level changes, as it does in the last trace.
        const Player& p = *world.player;
        std::optional<Coord> peak;
        int frame = 0;
        auto seen = trace.seen.begin();
        for (const Hold& hold : trace.script) {
            for (int i = 0; i < hold.frames; ++i) {
                playerStep(world, hold.keys);
                ++frame;
                // y grows downward, so the least y is the highest point. It is taken before the
                // skip below, so frames without a check count too.
                peak = peak ? std::min(*peak, p.rect.y) : p.rect.y;
                // One check at most is used up per frame; a second one for the same frame, or one
                // out of order, would never match and would block those after it.
                if (seen == trace.seen.end() || seen->frame != frame) continue;
                SCOPED_TRACE(::testing::Message() << trace.name << ", frame " << frame);
                if (seen->x) {
                    EXPECT_EQ(p.rect.x, *seen->x);
                }
                if (seen->y) {
                    EXPECT_EQ(p.rect.y, *seen->y);
                }
                if (seen->speed) {
                    // Tenths such as -5.4 have no exact binary form, so speeds are compared within
                    // a few units in the last place.
                    EXPECT_DOUBLE_EQ(p.speed, *seen->speed);
                }
                if (seen->onGround) {
                    EXPECT_EQ(p.onGround, *seen->onGround);
                }
                if (seen->lvl) {
                    EXPECT_EQ(world.lvl, *seen->lvl);
                }
                ++seen;
            }
        }
        // Without this a script that is too short, or a check that was passed over, would let the
        // row pass with values never compared.
        EXPECT_EQ(seen, trace.seen.end()) << trace.name << ": the script ended before every check";
        if (trace.peak) {
            EXPECT_EQ(peak, trace.peak) << trace.name;
        }
    }
}

}  // namespace
}  // namespace ferundo
