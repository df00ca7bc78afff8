/*
 * Plays short lists of frames into a ScriptRecorder and compares its whole text with the script
 * expected. Each case needs a fresh recorder, because what a frame writes depends on where the
 * frames before it left the pointer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/recorder.hpp"
#include "tests/support/support.hpp"

namespace ferundo {
namespace {

using testing::NONE;

// The exact text of what was played: after a click the script's pointer is
// where it clicked, so only a pointer that moved on from there is a move.
TEST(ScriptRecorder, AfterAClickThePointerIsWhereItClicked) {
    const auto press = [](int x, int y, int button = 1) { return Event{Event::Kind::press, {x, y}, button}; };
    // A wheel step is written without a place, so a move must come first when the pointer is
    // elsewhere: after a click at 600 400, a wheel at 601 400 reads "move 601 400 wheel".
    const auto wheel = [](int x, int y) { return Event{Event::Kind::wheel, {x, y}}; };
    // The last member of each frame is where the pointer ends it, after the frame's events. A
    // press at 600 400 in a frame ending at 610 400 therefore gives the click first and the move
    // second, on one line.
    const struct {
        const char* what;
        std::vector<FrameInput> frames;
        const char* text;
    } cases[] = {
        {"a click, then a frame at it",
         {{{press(600, 400)}, NONE, {600, 400}}, {{}, NONE, {600, 400}}},
         "click 600 400 1\nidle\n"},
        {"a click, the pointer on", {{{press(600, 400)}, NONE, {610, 400}}}, "click 600 400 1 move 610 400\n"},
        {"a wheel step where it clicked",
         {{{press(600, 400)}, NONE, {600, 400}}, {{wheel(600, 400)}, NONE, {600, 400}}},
         "click 600 400 1\nwheel\n"},
        {"a wheel step beside it",
         {{{press(600, 400)}, NONE, {600, 400}}, {{wheel(601, 400)}, NONE, {601, 400}}},
         "click 600 400 1\nmove 601 400 wheel\n"},
        {"a click where the pointer was",
         {{{}, NONE, {10, 20}}, {{press(10, 20, 3)}, NONE, {10, 20}}},
         "move 10 20\nclick 10 20 3\n"},
        {"two clicks in one frame", {{{press(1, 2), press(3, 4)}, NONE, {3, 4}}}, "click 1 2 1 click 3 4 1\n"},
        {"a click, and back where the pointer was",
         {{{}, NONE, {5, 5}}, {{press(9, 9)}, NONE, {5, 5}}},
         "move 5 5\nclick 9 9 1 move 5 5\n"},
    };
    for (const auto& c : cases) {
        ScriptRecorder recorder("test");
        for (const FrameInput& frame : c.frames) recorder.add(frame);
        EXPECT_EQ(recorder.text(), std::string("# test\n") + c.text) << c.what;
    }
}

}  // namespace
}  // namespace ferundo
