#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "game/game.hpp"
#include "race/personal_best.hpp"
#include "race/run_text.hpp"
#include "race/run_times.hpp"
#include "world/player.hpp"

namespace ferundo {

// Practice: a level chosen, states kept in slots and gone back to, slow
// motion, pause and one frame on, and each level's own time against the
// practice best for that level. Nothing of it is a run: no best, ghost,
// recording or split timer hears of it.
class Practice {
public:
    static constexpr int SLOTS = 4;

    // Practice on `level`, with the practice bests kept so far.
    Practice(int level, BestSegments bests) : level_(level), bests_(std::move(bests)) {}

    int level() const { return level_; }
    // The next level, 1 to 5 and round again; the caller starts it afresh.
    void nextLevel();
    // A fresh game on the level: the level's time starts again.
    void started() {
        entered_at_ = 0;
        last_.reset();
    }

    void nextSlot() { slot_ = (slot_ + 1) % SLOTS; }
    int slot() const { return slot_; }
    // A savestate: a copy of the game, which goes on as this one would, with
    // the run's clock and when this level began.
    void keep(const Game& game, const RunClock& clock);
    // The kept state back in `game` and `clock`; false when the slot is
    // empty. The level's picture may be another now: draw it whole.
    bool back(Game& game, RunClock& clock);

    // 100 %, 50 %, 25 %, and round again.
    void slower();
    int speedPercent() const { return 100 / slowdown_; }
    void pause() { paused_ = !paused_; }
    bool paused() const { return paused_; }
    // Whether this frame steps the game: every frame, every second or
    // fourth in slow motion; paused, only one that asked to advance.
    bool steps(bool advance);

    // After a frame the game stepped, with the split it made: a level left
    // is timed against its practice best. True when that is a new one.
    bool stepped(const RunClock& clock, const std::optional<Split>& split);
    const BestSegments& bests() const { return bests_; }
    // Another window's practice bests, where they are fewer frames.
    void merge(const BestSegments& others) { keepFewer(bests_, others); }

    // The timer's lines: the level's time (or the one just left, for a
    // while) ahead within its practice best, "practice" with the speed or
    // "paused" and the slot, and the keys held.
    std::vector<RaceLine> lines(const RunClock& clock, int lvl, Keys held) const;

    // `into` with each of `others`' levels where that has fewer frames.
    static void keepFewer(BestSegments& into, const BestSegments& others);

private:
    struct Kept {
        Game game;
        RunClock clock;
        std::uint64_t entered_at;
    };
    int level_;
    BestSegments bests_;
    std::array<std::optional<Kept>, SLOTS> slots_;
    int slot_ = 0;
    int slowdown_ = 1;
    bool paused_ = false;
    std::uint64_t ticks_ = 0;
    std::uint64_t entered_at_ = 0;  // the clock's frames when this level began
    struct Left {
        int level;
        std::uint64_t frames;
        std::optional<std::uint64_t> best;  // as it was before
        std::uint64_t at;                   // the clock's frames then
    };
    std::optional<Left> last_;
};

}  // namespace ferundo
