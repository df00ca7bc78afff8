#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "game/frame_pacer.hpp"

namespace ferundo {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// Runs the pacer against a made-up clock: each frame works for `work`, and
// the wait of frame i ends late(i) after its deadline, as a sleeping thread does.
std::vector<Clock::time_point> paced(const std::vector<Clock::duration>& work,
                                     const std::function<Clock::duration(std::size_t)>& late) {
    FramePacer pacer;
    Clock::time_point now{};
    std::vector<Clock::time_point> ends;
    for (std::size_t i = 0; i < work.size(); ++i) {
        now += work[i];
        const Clock::time_point until = pacer.deadline(now);
        if (now < until) now = until + late(i);
        pacer.record(now);
        ends.push_back(now);
    }
    return ends;
}

TEST(FramePacer, KeepsTheAverageAtTheFramePeriod) {
    const auto ends =
        paced(std::vector<Clock::duration>(1000, microseconds(300)), [](std::size_t) { return microseconds(80); });
    const auto span = ends.back() - ends.front();
    // Within 0.05 ms of the period on average.
    EXPECT_LE(span, milliseconds(10) * 999 + microseconds(50) * 999);
    EXPECT_GE(span, milliseconds(10) * 999 - microseconds(50) * 999);
}

TEST(FramePacer, NeverMoreThanAHundredFramesInASecond) {
    // Wake-ups that are sometimes late and sometimes not are the worst case:
    // late by up to just under a millisecond, then prompt 100 frames on.
    const auto ends = paced(std::vector<Clock::duration>(3000, microseconds(100)), [](std::size_t i) {
        return i % 100 == 0 ? microseconds(50 * (i / 100 % 20)) : microseconds(0);
    });
    for (std::size_t i = 0; i + FPS < ends.size(); ++i) {
        ASSERT_GE(ends[i + FPS] - ends[i], std::chrono::seconds(1)) << "frames " << i << " to " << i + FPS;
    }
}

TEST(FramePacer, ALateWakeUpCostsOneLongPeriodOnly) {
    // Every wake-up is 100 us late, the 50th by 2 ms.
    const auto ends = paced(std::vector<Clock::duration>(400, microseconds(100)),
                            [](std::size_t i) { return i == 50 ? milliseconds(2) : microseconds(100); });
    int off = 0;
    for (std::size_t i = 2; i < ends.size(); ++i) {
        const auto period = ends[i] - ends[i - 1];
        off += period > FramePacer::PERIOD + microseconds(150) || period < FramePacer::PERIOD - microseconds(150);
    }
    EXPECT_EQ(off, 1);
}

TEST(FramePacer, ALateFrameIsNotFollowedByABurst) {
    std::vector<Clock::duration> work(50, microseconds(100));
    work[20] = milliseconds(45);  // one frame overruns by several periods
    const auto ends = paced(work, [](std::size_t) { return microseconds(0); });
    for (std::size_t i = 21; i < ends.size(); ++i) {
        EXPECT_GE(ends[i] - ends[i - 1], milliseconds(10)) << "frame " << i;
    }
}

}  // namespace
}  // namespace ferundo
