/*
 * Keeps the state of a practice session: saved games, stepping speed, and the time spent in each
 * level against its best. The caller asks whether a frame steps the game, then passes on the clock
 * and any split that frame made. Level times are differences from the clock's frames at the
 * level's start, so that mark is saved and restored together with the game.
 */
#include "race/practice.hpp"

#include <algorithm>
#include <string>

namespace ferundo {

namespace {
constexpr std::uint64_t LEFT_SHOWN = 2 * FPS;

// A practice level's time is ahead as long as it is within its best: a tie too.
RaceLine levelTime(int level, std::uint64_t frames, const std::optional<std::uint64_t>& best) {
    RaceLine line{std::string("L") + std::to_string(level) + " " + clockText(frames)};
    if (best) line.standing = frames <= *best ? Standing::ahead : Standing::behind;
    return line;
}
}  // namespace

// The remainder is taken before adding one, so the cup level wraps to 1 and never to 0.
void Practice::nextLevel() { level_ = level_ % CUP_LEVEL + 1; }

void Practice::keep(const Game& game, const RunClock& clock) {
    slots_[static_cast<std::size_t>(slot_)] = Kept{game, clock, entered_at_};
}

bool Practice::back(Game& game, RunClock& clock) {
    const auto& kept = slots_[static_cast<std::size_t>(slot_)];
    if (!kept) return false;
    game = kept->game;
    clock = kept->clock;
    entered_at_ = kept->entered_at;
    // The level just left belongs to the play being dropped, so its time must not show after going
    // back.
    last_.reset();
    return true;
}

void Practice::slower() { slowdown_ = slowdown_ == 4 ? 1 : slowdown_ * 2; }

bool Practice::steps(bool advance) {
    if (paused_) return advance;
    // At a slowdown of 4, ticks 4, 8 and 12 step the game. Paused frames are not counted.
    return ++ticks_ % static_cast<std::uint64_t>(slowdown_) == 0;
}

bool Practice::stepped(const RunClock& clock, const std::optional<Split>& split) {
    if (!split) return false;
    const std::uint64_t frames = split->frames - entered_at_;
    entered_at_ = split->frames;
    const auto at = bests_.find(split->level);
    // The best is copied before it is replaced below, so the line shown compares with the old one;
    // otherwise a new best would be compared with itself.
    last_ = Left{split->level, frames, at == bests_.end() ? std::nullopt : std::optional(at->second), clock.frames()};
    if (at != bests_.end() && at->second <= frames) return false;
    bests_[split->level] = frames;
    return true;
}

std::vector<RaceLine> Practice::lines(const RunClock& clock, int lvl, Keys held) const {
    std::vector<RaceLine> lines;
    if (last_ && clock.frames() - last_->at < LEFT_SHOWN) {
        lines.push_back(levelTime(last_->level, last_->frames, last_->best));
    } else {
        const auto at = bests_.find(lvl);
        // The min keeps the unsigned difference at zero if the clock stands before the level's
        // start.
        lines.push_back(levelTime(lvl, clock.frames() - std::min(entered_at_, clock.frames()),
                                  at == bests_.end() ? std::nullopt : std::optional(at->second)));
    }
    lines.push_back({std::string("practice ") + (paused_ ? "paused" : std::to_string(speedPercent()) + "%") + " " +
                     std::to_string(slot_ + 1)});
    lines.push_back(
        {std::string(held.a ? "A" : "-") + " " + (held.d ? "D" : "-") + " " + (held.space ? "SPACE" : "-----")});
    return lines;
}

void Practice::keepFewer(BestSegments& into, const BestSegments& others) {
    for (const auto& [level, frames] : others) {
        const auto at = into.find(level);
        if (at == into.end() || frames < at->second) into[level] = frames;
    }
}

}  // namespace ferundo
