// The limiter's sleep against a made-up clock whose sleeps may end early,
// as a timer's tick or a rounding to whole milliseconds ends them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "desktop/frame_limiter.hpp"

namespace ferundo {
namespace {

using std::chrono::microseconds;

struct EarlyClock {
    Clock::time_point now{};
    std::uint32_t seed = 12345;
    int sleeps = 0;
    // Every other sleep ends early, by up to 0.9 ms and never by all of it.
    void sleepFor(Clock::duration span) {
        ASSERT_GT(span, Clock::duration::zero());
        seed = seed * 1103515245u + 12345u;
        const microseconds early{(seed >> 8) % 900};
        now += (++sleeps % 2 == 0 || early >= span) ? span : span - early;
    }
};

TEST(FrameLimiterSleep, ASleepThatEndsEarlySleepsOnAndAHundredFramesStillTakeASecond) {
    EarlyClock clock;
    FramePacer pacer;
    std::vector<Clock::time_point> ends;
    for (int i = 0; i < 3000; ++i) {
        clock.now += microseconds(100 + i % 7 * 300);  // the frame's own work
        const Clock::time_point until = pacer.deadline(clock.now);
        const int sleeps_before = clock.sleeps;
        const Clock::time_point ended = sleepUntil(
            until, [&] { return clock.now; }, [&](Clock::duration span) { clock.sleepFor(span); });
        ASSERT_GE(ended, until) << "frame " << i;
        ASSERT_LE(clock.sleeps - sleeps_before, 3) << "frame " << i << ": it never spins";
        pacer.record(ended);
        ends.push_back(ended);
    }
    for (std::size_t i = 0; i + FPS < ends.size(); ++i) {
        ASSERT_GE(ends[i + FPS] - ends[i], std::chrono::seconds(1)) << "frames " << i << " to " << i + FPS;
    }
}

TEST(FrameLimiterSleep, NoSleepWhenTheDeadlineHasPassed) {
    EarlyClock clock;
    clock.now += microseconds(500);
    const Clock::time_point ended = sleepUntil(
        Clock::time_point{} + microseconds(200), [&] { return clock.now; },
        [&](Clock::duration span) { clock.sleepFor(span); });
    EXPECT_EQ(ended, clock.now);
    EXPECT_EQ(clock.sleeps, 0);
}

}  // namespace
}  // namespace ferundo
