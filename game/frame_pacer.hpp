#pragma once

#include <array>
#include <chrono>
#include <cstddef>

#include "game/game.hpp"

namespace ferundo {

using Clock = std::chrono::steady_clock;

// When each frame may end, so that frames come one period apart on average
// and never more than FPS of them fall within any one second.
class FramePacer {
public:
    // A tenth of a percent over 1/FPS: the margin by which a wake-up up to
    // LATE late, followed by prompt ones, still keeps any FPS + 1 frame ends
    // more than a second apart.
    static constexpr Clock::duration PERIOD = std::chrono::microseconds(1'000'000 / FPS + 10);
    // A frame later than this moves the schedule to it, rather than being
    // followed by short periods or a burst of catch-up frames.
    static constexpr Clock::duration LATE = std::chrono::microseconds(500);

    // The time the frame finished at `now` should wait for.
    Clock::time_point deadline(Clock::time_point now);
    // The time the wait actually ended.
    void record(Clock::time_point ended);

private:
    bool started_ = false;
    Clock::time_point last_deadline_{};
};

// The same schedule for a front end that the display wakes (a browser's
// animation frames) instead of a timer: each wake-up runs the frames that
// are due by then, at most one a PERIOD of due times, so no FPS + 1 of them
// are due within any one second and a steady display runs an even share of
// frames on each wake-up (1 or 2 at 60 Hz). A wake-up that comes clearly
// later than the display's usual interval (a hidden page, a throttled
// background, a long frame) moves the schedule, as a late frame does on the
// desktop, so the frames it missed are not run in a burst.
class AnimationPacer {
public:
    // Longer than any display's interval: a wake-up after this is always late.
    static constexpr Clock::duration SLOWEST_DISPLAY = std::chrono::milliseconds(50);

    // How many frames to run at `now`, the time of this wake-up.
    int due(Clock::time_point now);
    // When the first of the frames the last due() gave was due; the others
    // follow a PERIOD apart.
    Clock::time_point firstDue() const { return first_due_; }

private:
    Clock::duration usualInterval() const;

    bool started_ = false;
    Clock::time_point next_{};  // when the next frame is due
    Clock::time_point first_due_{};
    Clock::time_point last_wake_{};
    std::array<Clock::duration, 9> intervals_{};  // the latest intervals between wake-ups
    std::size_t wakes_ = 0;
};

}  // namespace ferundo
