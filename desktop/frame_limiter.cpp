#include "desktop/frame_limiter.hpp"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h.
#include <timeapi.h>

#include "desktop/os/wine.hpp"
#else
#include <thread>
#endif

namespace ferundo {

#ifdef _WIN32
// Windows' sleeps end on its timer's ticks, 15.6 ms apart unless asked:
// a high-resolution waitable timer where Windows has one (10, version 1803
// on), else the timer's period set to 1 ms for as long as the limiter lives.
// Wine serves waitable timers in whole milliseconds, late by half of one on
// average, while its own sleep (ntdll's NtDelayExecution, under Sleep) keeps
// to the microsecond: there the limiter sleeps that way.
class FrameLimiter::Sleeper {
public:
    Sleeper() {
        if (underWine()) {
            delay_ = reinterpret_cast<Delay>(
                reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtDelayExecution")));
        }
        if (delay_ == nullptr) timer_ = CreateWaitableTimerExW(nullptr, nullptr, HIGH_RESOLUTION, TIMER_ALL_ACCESS);
        if (delay_ == nullptr && timer_ == nullptr) period_set_ = timeBeginPeriod(1) == TIMERR_NOERROR;
    }
    ~Sleeper() {
        if (timer_ != nullptr) CloseHandle(timer_);
        if (period_set_) timeEndPeriod(1);
    }
    Sleeper(const Sleeper&) = delete;
    Sleeper& operator=(const Sleeper&) = delete;

    void sleepFor(Clock::duration span) {
        // In units of 100 ns, rounded up; negative: relative to now.
        LARGE_INTEGER due;
        due.QuadPart = -std::chrono::ceil<std::chrono::duration<LONGLONG, std::ratio<1, 10'000'000>>>(span).count();
        if (delay_ != nullptr && delay_(FALSE, &due) == 0) return;
        if (timer_ != nullptr && SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE) != 0 &&
            WaitForSingleObject(timer_, INFINITE) == WAIT_OBJECT_0) {
            return;
        }
        Sleep(static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(span).count()));
    }

private:
    // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, which mingw-w64's headers lack.
    static constexpr DWORD HIGH_RESOLUTION = 0x2;
    using Delay = LONG(WINAPI*)(BOOLEAN alertable, LARGE_INTEGER* interval);

    Delay delay_ = nullptr;
    HANDLE timer_ = nullptr;
    bool period_set_ = false;
};
#else
class FrameLimiter::Sleeper {
public:
    void sleepFor(Clock::duration span) { std::this_thread::sleep_for(span); }
};
#endif

FrameLimiter::FrameLimiter() : sleeper_(std::make_unique<Sleeper>()) {}
FrameLimiter::~FrameLimiter() = default;

void FrameLimiter::wait() {
    limitFrame(pacer_, Clock::now, [this](Clock::time_point until) {
        sleepUntil(until, Clock::now, [this](Clock::duration span) { sleeper_->sleepFor(span); });
    });
}

}  // namespace ferundo
