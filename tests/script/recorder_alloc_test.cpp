// The page records every frame it plays: a frame like the one before must
// cost the recorder no allocation, only a new line does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "script/recorder.hpp"

namespace {
std::size_t allocations = 0;  // this test program's own; it runs one thread
}  // namespace

void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace ferundo {
namespace {

TEST(ScriptRecorder, AFrameLikeTheLastAllocatesNothing) {
    // The longest lines a frame makes: every key, events, a far pointer.
    FrameInput busy{{}, {true, true, true}, {-4611686018427387904, 4611686018427387903}};
    FrameInput events{{{Event::Kind::press, {600, 400}, 1}, {Event::Kind::wheel, {7, 8}}}, {true, false, true}, {7, 8}};
    const FrameInput inputs[] = {FrameInput{}, busy, FrameInput{{}, {false, true, false}, {650, 450}}};
    ScriptRecorder recorder("start level 5");
    for (const FrameInput& input : inputs) {
        // New lines first, which may allocate: the events, then the pointer's
        // move back, then the frame itself.
        recorder.add(events);
        recorder.add(input);
        recorder.add(input);
        const std::size_t before = allocations;
        for (int frame = 0; frame < 1000; ++frame) recorder.add(input);
        EXPECT_EQ(allocations, before);
    }
    EXPECT_NE(recorder.text().find("\nA D SPACE move -4611686018427387904 4611686018427387903\n1001* A D SPACE\n"),
              std::string::npos)
        << recorder.text();
}

}  // namespace
}  // namespace ferundo
