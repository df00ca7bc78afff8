#pragma once

#include <cstdint>
#include <string>

namespace ferundo {

// A run's time as a player reads it: minutes, seconds and centiseconds, one
// frame being a centisecond of game time (113 frames: "0:01.13").
std::string clockText(std::uint64_t frames);

// How far a time is from a best's, signed: "-0.20" ahead, "+1:02.13" behind,
// minutes only when there are some.
std::string deltaText(std::uint64_t frames, std::uint64_t best);

// Game time in seconds as split timers read it: "1.13", "0.01", "75.00".
std::string gameSeconds(std::uint64_t frames);

}  // namespace ferundo
