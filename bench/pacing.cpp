// The frame limiter over 1,000 frames with no work: period, pacing, CPU.
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/resource.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "desktop/frame_limiter.hpp"

namespace {

#ifdef _WIN32
// Kernel and user time of the whole process, all its threads together, so the difference between
// two calls is the CPU time spent between them.
double cpuSeconds() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto seconds = [](const FILETIME& t) {  // in units of 100 ns
        // The high half is widened to 64 bits before the shift, since shifting a 32-bit value by
        // 32 is undefined; << binds tighter than |, so the low half joins afterwards.
        return static_cast<double>(static_cast<unsigned long long>(t.dwHighDateTime) << 32 | t.dwLowDateTime) * 1e-7;
    };
    return seconds(kernel) + seconds(user);
}
#else
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}
#endif

void row(const char* what, const char* measured, const char* target, bool met) {
    std::printf("| %-52s | %-26s | %-26s | %-4s |\n", what, measured, target, met ? "yes" : "NO");
}

}  // namespace

int main() {
    using namespace ferundo;
    using std::chrono::duration;
    constexpr int FRAMES = 1000;
    FrameLimiter limiter;
    std::vector<Clock::time_point> ends;
    ends.reserve(FRAMES + 1);
    const double cpu_start = cpuSeconds();
    limiter.wait();
    // The first wait gives the origin, so FRAMES further waits leave 1,001 stamps and exactly
    // 1,000 periods between them.
    ends.push_back(Clock::now());
    for (int i = 0; i < FRAMES; ++i) {
        limiter.wait();
        ends.push_back(Clock::now());
    }
    const double cpu = cpuSeconds() - cpu_start;
    const double wall = duration<double>(ends.back() - ends.front()).count();

    std::vector<double> jitter, periods;
    for (std::size_t i = 1; i < ends.size(); ++i) {
        periods.push_back(duration<double, std::milli>(ends[i] - ends[i - 1]).count());
        // The error is taken while periods.back() is still this frame's; the two lists are sorted
        // separately below, and after that their indices no longer match.
        jitter.push_back(std::abs(periods.back() - 10.0));
    }
    std::sort(jitter.begin(), jitter.end());
    std::sort(periods.begin(), periods.end());
    // With 1,000 sorted values the index is 990, which leaves nine values after it.
    const double p99 = jitter[jitter.size() * 99 / 100];
    const double period_p99 = periods[periods.size() * 99 / 100];
    std::size_t most_in_a_second = 0;
    // For each frame i, j runs to the first stamp a full second or more later, so j - i counts the
    // frames in that half-open second. The stamps are taken to be in rising order, so j never
    // steps back. At exactly 10 ms apart, stamps 0 to 99 count and stamp 100 does not: 100 frames.
    for (std::size_t i = 0, j = 0; i < ends.size(); ++i) {
        while (j < ends.size() && ends[j] - ends[i] < std::chrono::seconds(1)) ++j;
        most_in_a_second = std::max(most_in_a_second, j - i);
    }

    // One frame that overruns by 35 ms: the next ones must not crowd in.
    limiter.wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(45));
    const Clock::time_point late = Clock::now();
    limiter.wait();
    const Clock::time_point after_late = Clock::now();
    limiter.wait();
    const double gap_after = duration<double, std::milli>(Clock::now() - after_late).count();
    // How long wait() held a frame that was already late; it is printed for the reader, while the
    // verdict rests on gap_after alone.
    const double gap_late = duration<double, std::milli>(after_late - late).count();

    char text[64];
    const double mean = wall * 1000.0 / FRAMES;
    std::snprintf(text, sizeof text, "%.3f ms", mean);
    row("limiter: mean period over 1,000 frames", text, "10.00 +- 0.05 ms", std::abs(mean - 10.0) <= 0.05);
    std::snprintf(text, sizeof text, "%zu", most_in_a_second);
    row("limiter: most frames in any one second", text, "<= 100", most_in_a_second <= 100);
    std::snprintf(text, sizeof text, "%.3f ms", period_p99);
    row("limiter: 99th percentile of the period", text, "<= 10.5 ms", period_p99 <= 10.5);
    std::snprintf(text, sizeof text, "%.3f ms", p99);
    row("limiter: 99th percentile of the period's error", text, "<= 0.5 ms", p99 <= 0.5);
    std::snprintf(text, sizeof text, "%.2f %%", 100.0 * cpu / wall);
    row("limiter: CPU time / wall time", text, "<= 3 %", cpu / wall <= 0.03);
    std::snprintf(text, sizeof text, "%.1f ms, then %.1f ms", gap_late, gap_after);
    row("limiter: after a 45 ms frame, the next two periods", text, "no burst: >= 9.5 ms", gap_after >= 9.5);
    (void)gap_late;
}
