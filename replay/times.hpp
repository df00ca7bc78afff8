#pragma once

#include <ostream>
#include <string_view>

namespace ferundo::replay {

// Prints a run's splits from `level`, one line each, `LEVEL,FRAMES`: the level
// left and the run's time then, by the rules alone and in order. Throws
// ScriptError at a wrong line before printing any, and std::runtime_error
// when `out` cannot be written.
void printTimes(std::string_view script, int level, std::ostream& out);

}  // namespace ferundo::replay
