#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <functional>
#include <random>
#include <vector>

#include "desktop/frame_limiter.hpp"
#include "game/frame_pacer.hpp"

namespace ferundo {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// Runs the limiter against a made-up clock: each frame works for `work`, and
// the sleep of frame i ends late(i) after its deadline, as a sleeping thread does.
std::vector<Clock::time_point> paced(const std::vector<Clock::duration>& work,
                                     const std::function<Clock::duration(std::size_t)>& late) {
    FramePacer pacer;
    Clock::time_point now{};
    std::vector<Clock::time_point> ends;
    for (std::size_t i = 0; i < work.size(); ++i) {
        now += work[i];
        limitFrame(
            pacer, [&] { return now; }, [&](Clock::time_point until) { now = until + late(i); });
        ends.push_back(now);
    }
    return ends;
}

// The most of `times` (in order) that fall within one closed second: both ends count.
int mostInAnySecond(const std::vector<Clock::time_point>& times) {
    std::size_t most = 0;
    for (std::size_t i = 0, j = 0; j < times.size(); ++j) {
        while (times[j] - times[i] > std::chrono::seconds(1)) ++i;
        most = std::max(most, j - i + 1);
    }
    return static_cast<int>(most);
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
    EXPECT_LE(mostInAnySecond(ends), FPS);
}

TEST(FramePacer, AtMostAHundredFramesAfterAWakeUpAsLateAsAllowed) {
    // The worst case: one wake-up exactly LATE late, which keeps the schedule,
    // then prompt ones that catch up with it, wherever in a run it comes.
    for (const std::size_t late_one : {std::size_t{0}, std::size_t{1}, std::size_t{37}, std::size_t{250}}) {
        const auto ends = paced(std::vector<Clock::duration>(400, microseconds(100)),
                                [&](std::size_t i) { return i == late_one ? FramePacer::LATE : Clock::duration(0); });
        EXPECT_LE(mostInAnySecond(ends), FPS) << "late at frame " << late_one;
    }
    // And the same after every wake-up that late, and after one just later,
    // which moves the schedule instead.
    for (const Clock::duration late :
         {FramePacer::LATE, FramePacer::LATE + Clock::duration(1), Clock::duration(milliseconds(3))}) {
        const auto ends = paced(std::vector<Clock::duration>(1000, microseconds(100)),
                                [&](std::size_t i) { return i % 7 == 3 ? late : Clock::duration(0); });
        EXPECT_LE(mostInAnySecond(ends), FPS) << "late by " << late.count();
    }
}

TEST(FramePacer, AtMostAHundredFramesWithLateWakeUpsAtRandom) {
    const int late_us = static_cast<int>(std::chrono::duration_cast<microseconds>(FramePacer::LATE).count());
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        std::mt19937 random(seed);
        // Mostly prompt, often late by up to three times LATE, now and then
        // by several periods; frames that mostly work briefly, a few for
        // longer than a period.
        std::uniform_int_distribution<int> per_mille(0, 999);
        std::uniform_int_distribution<int> around(0, 3 * late_us);
        std::uniform_int_distribution<int> much(0, 30'000);
        std::uniform_int_distribution<int> brief(0, 2'000);
        std::uniform_int_distribution<int> busy(0, 15'000);
        std::vector<Clock::duration> work(5000);
        std::vector<Clock::duration> lates(work.size());
        for (std::size_t i = 0; i < work.size(); ++i) {
            work[i] = microseconds(per_mille(random) < 995 ? brief(random) : busy(random));
            const int p = per_mille(random);
            lates[i] = microseconds(p < 800 ? 0 : p < 990 ? around(random) : much(random));
        }
        const auto ends = paced(work, [&](std::size_t i) { return lates[i]; });
        EXPECT_LE(mostInAnySecond(ends), FPS) << "seed " << seed;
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

// After a wait that ends late, or a frame whose work ends past its
// deadline, the next deadline is a period after that end, not the old
// schedule's; a wait late by no more than LATE keeps the schedule.
TEST(FramePacer, TheDeadlineAfterALateEndFollowsThatEnd) {
    const Clock::time_point t0{};
    const auto P = FramePacer::PERIOD, L = FramePacer::LATE;
    const struct {
        const char* what;
        Clock::duration woke_late;  // the wait for the first deadline ended this late
        Clock::duration work;       // then the frame's work took this long
        Clock::duration next;       // the next deadline, from t0
    } cases[] = {
        {"on time", microseconds(0), milliseconds(1), P},
        {"late by LATE", L, milliseconds(1), P},
        {"late by just over LATE", L + microseconds(1), milliseconds(1), L + microseconds(1) + P},
        {"late by 5 ms", milliseconds(5), milliseconds(1), milliseconds(5) + P},
        {"work past the deadline", microseconds(0), milliseconds(15), milliseconds(15)},
        {"late, then work past the new deadline", milliseconds(5), milliseconds(12), milliseconds(17)},
    };
    for (const auto& c : cases) {
        FramePacer pacer;
        ASSERT_EQ(pacer.deadline(t0), t0);
        pacer.record(t0 + c.woke_late);
        const Clock::time_point next = pacer.deadline(t0 + c.woke_late + c.work);
        EXPECT_EQ((next - t0).count(), c.next.count()) << c.what;
        // A frame that had no wait starts the schedule anew from its end too.
        pacer.record(next);
        EXPECT_EQ((pacer.deadline(next + microseconds(100)) - next).count(), P.count()) << c.what;
    }
}

TEST(FramePacer, ALateFrameIsNotFollowedByABurst) {
    std::vector<Clock::duration> work(50, microseconds(100));
    work[20] = milliseconds(45);  // one frame overruns by several periods
    const auto ends = paced(work, [](std::size_t) { return microseconds(0); });
    for (std::size_t i = 21; i < ends.size(); ++i) {
        EXPECT_GE(ends[i] - ends[i - 1], milliseconds(10)) << "frame " << i;
    }
}

// Wakes an AnimationPacer at the given times: how many frames each wake-up
// ran, and when each frame was due.
struct Animated {
    std::vector<int> per_wake;
    std::vector<Clock::time_point> due;
    std::vector<Clock::time_point> ran;  // the wake-up that ran each frame
};
Animated animated(const std::vector<Clock::time_point>& wakes) {
    AnimationPacer pacer;
    Animated out;
    for (const Clock::time_point wake : wakes) {
        const int n = pacer.due(wake);
        out.per_wake.push_back(n);
        for (int i = 0; i < n; ++i) {
            out.due.push_back(pacer.firstDue() + FramePacer::PERIOD * i);
            out.ran.push_back(wake);
        }
    }
    return out;
}

// Wake-ups `interval` apart for `span`, each up to `jitter` late, a fixed pattern.
std::vector<Clock::time_point> display(Clock::duration interval, Clock::duration span,
                                       Clock::duration jitter = microseconds(0), Clock::time_point from = {}) {
    std::vector<Clock::time_point> wakes;
    for (int i = 0; interval * i < span; ++i) wakes.push_back(from + interval * i + jitter * (i * 7 % 5) / 4);
    return wakes;
}

// Headless Chromium's animation frame times at 60 Hz, as it gave them: to a
// tenth of a millisecond, each up to 0.15 ms off the display's beat.
std::vector<double> recordedMilliseconds() {
    std::ifstream in(FERUNDO_TESTS_DIR "/pacing/chromium-60hz.txt");
    std::vector<double> times;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != '#') times.push_back(std::stod(line));
    }
    return times;
}

// The recorded wake-ups' jitter on a display of `hz`: each wake-up off that
// display's beat by what the recorded one was off 60 Hz, rounded to a tenth
// of a millisecond as the browser rounds it.
std::vector<Clock::time_point> recordedDisplay(double hz) {
    const std::vector<double> times = recordedMilliseconds();
    const double beat60 = (times.back() - times.front()) / static_cast<double>(times.size() - 1);
    std::vector<Clock::time_point> wakes;
    for (std::size_t i = 0; i < times.size(); ++i) {
        const double off = times[i] - times.front() - beat60 * static_cast<double>(i);
        const double at = std::round((1000.0 / hz * static_cast<double>(i) + off) * 10) / 10;
        wakes.push_back(
            Clock::time_point(std::chrono::round<Clock::duration>(std::chrono::duration<double, std::milli>(at))));
    }
    return wakes;
}

// Each display's wake-ups run an even share of the frames, and no second of
// due times holds more than FPS of them.
TEST(AnimationPacer, AnEvenCadenceAtEveryDisplayRate) {
    const struct {
        const char* display;
        std::vector<Clock::time_point> wakes;
        int fewest_per_wake, most_per_wake;
    } cases[] = {
        {"recorded 60 Hz",
         [] {
             std::vector<Clock::time_point> wakes;
             for (const double ms : recordedMilliseconds()) {
                 wakes.push_back(Clock::time_point(
                     std::chrono::round<Clock::duration>(std::chrono::duration<double, std::milli>(ms))));
             }
             return wakes;
         }(),
         1, 2},
        {"30 Hz", recordedDisplay(30), 3, 4},
        {"60 Hz", recordedDisplay(60), 1, 2},
        {"75 Hz", recordedDisplay(75), 1, 2},
        {"120 Hz", recordedDisplay(120), 0, 1},
        {"144 Hz", recordedDisplay(144), 0, 1},
        {"60 Hz, 1.5 ms of jitter", display(microseconds(16'667), std::chrono::seconds(10), microseconds(1'500)), 1, 2},
    };
    for (const auto& c : cases) {
        const Animated run = animated(c.wakes);
        const auto per_wake = std::minmax_element(run.per_wake.begin() + 1, run.per_wake.end());
        EXPECT_GE(*per_wake.first, c.fewest_per_wake) << c.display;
        EXPECT_LE(*per_wake.second, c.most_per_wake) << c.display;
        // 99 to 100 frames a second over the whole run.
        const double seconds = std::chrono::duration<double>(c.wakes.back() - c.wakes.front()).count();
        const double rate = static_cast<double>(run.due.size()) / seconds;
        EXPECT_GE(rate, 99.0) << c.display;
        EXPECT_LE(rate, 100.5) << c.display;  // the last wake-up's frames count in full
        EXPECT_LE(mostInAnySecond(run.due), FPS) << c.display;
    }
}

TEST(AnimationPacer, NoBurstAfterAHiddenPageALongFrameOrAThrottle) {
    const microseconds hz60(16'667);
    const struct {
        const char* situation;
        Clock::duration gap;
    } cases[] = {{"a page hidden for 3 s", std::chrono::seconds(3)},
                 {"a 45 ms frame", milliseconds(45)},
                 {"a dropped display frame", 2 * hz60}};
    for (const auto& c : cases) {
        auto wakes = display(hz60, std::chrono::seconds(2));
        const auto after = display(hz60, std::chrono::seconds(2), microseconds(0), wakes.back() + c.gap);
        const std::size_t resumed = wakes.size();
        wakes.insert(wakes.end(), after.begin(), after.end());
        const std::vector<int> per_wake = animated(wakes).per_wake;
        EXPECT_EQ(per_wake[resumed], 1) << c.situation;
        EXPECT_LE(per_wake[resumed + 1], 2) << c.situation;
    }
    // A background page woken once a second runs one frame a wake-up, not a hundred.
    const std::vector<int> per_wake = animated(display(std::chrono::seconds(1), std::chrono::seconds(20))).per_wake;
    EXPECT_EQ(*std::max_element(per_wake.begin(), per_wake.end()), 1);
}

// Whatever the wake-ups, no second holds more than FPS due times, no frame
// runs before it is due, and a wake-up runs every frame due by then.
void expectPaced(const std::string& situation, const std::vector<Clock::time_point>& wakes) {
    AnimationPacer pacer;
    std::vector<Clock::time_point> due;
    for (std::size_t w = 0; w < wakes.size(); ++w) {
        const int n = pacer.due(wakes[w]);
        for (int i = 0; i < n; ++i) {
            const Clock::time_point at = pacer.firstDue() + FramePacer::PERIOD * i;
            ASSERT_LE(at, wakes[w]) << situation << ": frame " << due.size() << " ran early";
            if (!due.empty()) {
                ASSERT_GT(at, due.back()) << situation << ": frame " << due.size();
            }
            due.push_back(at);
        }
        AnimationPacer again = pacer;
        ASSERT_EQ(again.due(wakes[w]), 0) << situation << ": wake-up " << w << " left a frame due";
    }
    EXPECT_LE(mostInAnySecond(due), FPS) << situation;
}

TEST(AnimationPacer, AtMostAHundredFramesDueAfterWakeUpsAsLateAsAllowed) {
    // A display far faster than the frames keeps due times a PERIOD apart, the
    // tightest they come; a missed wake-up or two leaves a frame due more, or
    // just less, than LATE ago.
    for (const int missed : {1, 2, 3, 5, 11}) {
        std::vector<Clock::time_point> wakes;
        Clock::time_point at{};
        for (int i = 0; i < 4000; ++i) {
            at += i % 250 == 100 ? milliseconds(1) * (missed + 1) : milliseconds(1);
            wakes.push_back(at + (i % 250 == 100 ? FramePacer::LATE : Clock::duration(0)));
        }
        expectPaced("1000 Hz, missing " + std::to_string(missed), wakes);
    }
}

TEST(AnimationPacer, AtMostAHundredFramesDueWithWakeUpsAtRandom) {
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
        std::mt19937 random(seed);
        const microseconds beats[] = {microseconds(1'000), microseconds(6'944), microseconds(8'333),
                                      microseconds(16'667)};
        const microseconds beat = beats[seed % 4];
        std::uniform_int_distribution<int> kind(0, 99);
        std::uniform_int_distribution<int> jitter(-1'500, 1'500);
        std::uniform_int_distribution<int> stall(1, 120'000);
        std::vector<Clock::time_point> wakes;
        Clock::time_point at = Clock::time_point{} + std::chrono::seconds(1);
        for (int i = 0; i < 3000; ++i) {
            const int k = kind(random);
            const microseconds interval = k < 90   ? beat + microseconds(jitter(random))
                                          : k < 99 ? microseconds(stall(random))
                                                   : microseconds(1'000'000);
            at += std::max(interval, microseconds(100));
            wakes.push_back(at);
        }
        expectPaced("seed " + std::to_string(seed), wakes);
    }
}

}  // namespace
}  // namespace ferundo
