#include <gtest/gtest.h>

#include <algorithm>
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

// Wakes an AnimationPacer at the given times and says when each frame ran.
std::vector<Clock::time_point> animated(const std::vector<Clock::time_point>& wakes, std::vector<int>* per_wake = nullptr) {
    AnimationPacer pacer;
    std::vector<Clock::time_point> runs;
    for (const Clock::time_point wake : wakes) {
        const int n = pacer.due(wake);
        if (per_wake) per_wake->push_back(n);
        runs.insert(runs.end(), static_cast<std::size_t>(n), wake);
    }
    return runs;
}

// Wake-ups `interval` apart for `span`, each up to `jitter` late, a fixed pattern.
std::vector<Clock::time_point> display(Clock::duration interval, Clock::duration span,
                                       Clock::duration jitter = microseconds(0), Clock::time_point from = {}) {
    std::vector<Clock::time_point> wakes;
    for (int i = 0; interval * i < span; ++i) wakes.push_back(from + interval * i + jitter * (i * 7 % 5) / 4);
    return wakes;
}

int mostInAnySecond(const std::vector<Clock::time_point>& runs) {
    std::size_t most = 0;
    for (std::size_t i = 0, j = 0; j < runs.size(); ++j) {
        while (runs[j] - runs[i] > std::chrono::seconds(1)) ++i;  // a closed second: both ends count
        most = std::max(most, j - i + 1);
    }
    return static_cast<int>(most);
}

// A display whose wake-ups jitter sometimes puts FPS + 1 due frames within
// one second of wake-ups; holding one back costs a few frames in a hundred.
TEST(AnimationPacer, AHundredFramesASecondWhateverTheDisplaysRate) {
    const struct {
        const char* display;
        Clock::duration interval;
        int most_per_wake;
        std::size_t fewest;  // frames in 10 s
    } cases[] = {
        {"60 Hz", microseconds(16'667), 2, 996},
        {"144 Hz", microseconds(6'944), 2, 990},
        {"30 Hz", microseconds(33'333), 4, 960},
        {"100 Hz", milliseconds(10), 2, 985},
    };
    for (const auto& c : cases) {
        std::vector<int> per_wake;
        const auto runs = animated(display(c.interval, std::chrono::seconds(10), microseconds(400)), &per_wake);
        EXPECT_GE(runs.size(), c.fewest) << c.display;
        EXPECT_LE(mostInAnySecond(runs), FPS) << c.display;
        EXPECT_LE(*std::max_element(per_wake.begin(), per_wake.end()), c.most_per_wake) << c.display;
    }
}

TEST(AnimationPacer, NoBurstAfterAHiddenPageALongFrameOrAThrottle) {
    const microseconds hz60(16'667);
    const struct {
        const char* situation;
        Clock::duration gap;
    } cases[] = {{"a page hidden for 3 s", std::chrono::seconds(3)}, {"a 45 ms frame", milliseconds(45)},
                 {"a dropped display frame", 2 * hz60}};
    for (const auto& c : cases) {
        auto wakes = display(hz60, std::chrono::seconds(2));
        const auto after = display(hz60, std::chrono::seconds(2), microseconds(0), wakes.back() + c.gap);
        const std::size_t resumed = wakes.size();
        wakes.insert(wakes.end(), after.begin(), after.end());
        std::vector<int> per_wake;
        animated(wakes, &per_wake);
        EXPECT_EQ(per_wake[resumed], 1) << c.situation;
        EXPECT_LE(per_wake[resumed + 1], 2) << c.situation;
    }
    // A background page woken once a second runs one frame a wake-up, not a hundred.
    std::vector<int> per_wake;
    animated(display(std::chrono::seconds(1), std::chrono::seconds(20)), &per_wake);
    EXPECT_EQ(*std::max_element(per_wake.begin(), per_wake.end()), 1);
}

}  // namespace
}  // namespace ferundo
