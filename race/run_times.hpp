#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "game/game.hpp"

namespace ferundo {

// The cup's level: leaving it is a run's finish.
inline constexpr int CUP_LEVEL = 5;
// The longest run a board takes, and what a verifier ever steps: an hour.
inline constexpr std::uint64_t MAX_RUN_FRAMES = std::uint64_t{3600} * FPS;

// The level left and the run's time then, in frames.
struct Split {
    int level = 0;
    std::uint64_t frames = 0;
    friend bool operator==(const Split&, const Split&) = default;
};

// A run's time in its own play frames, never the wall clock. Frame 1 is the
// start frame, the one in which the press on the button switches to play; a
// split is the time in the frame in which `lvl` changes (an exit or the cup).
class RunClock {
public:
    explicit RunClock(const Game& game) : level_(game.world.lvl), start_level_(game.world.lvl) {}

    // After each frame the game stepped: the split that frame made, if any.
    std::optional<Split> stepped(const Game& game);

    bool started() const { return frames_ > 0; }
    // The run's time at the frame last stepped; 0 before its start frame.
    std::uint64_t frames() const { return frames_; }
    const std::vector<Split>& splits() const { return splits_; }
    // The time of the cup's split, once the run has one.
    std::optional<std::uint64_t> finish() const;
    // The run's category.
    int startLevel() const { return start_level_; }

private:
    int level_;
    int start_level_;
    std::uint64_t frames_ = 0;
    std::vector<Split> splits_;
};

// What a script's run came to, by the rules alone.
struct RunTimes {
    int level = START_LEVEL;  // the start level
    std::vector<Split> splits;
    std::optional<std::uint64_t> finish;
    std::uint64_t frames = 0;  // frames the script ran
};

// Runs a script's frames from `level` through the rules alone, nothing drawn,
// stopping after the finish when `to_finish`. Reads the text a line at a time
// after checking it whole: throws ScriptError at a wrong line.
RunTimes timeRun(std::string_view script, int level, bool to_finish = false);

// The start level a script's first comment names ("start level N", as every
// recording writes it), if it names one from 1 to 5.
std::optional<int> startLevelOf(std::string_view script);

// The first comment a recording of a run from `level` begins with.
std::string recordingComment(std::string_view recorder, int level);

}  // namespace ferundo
