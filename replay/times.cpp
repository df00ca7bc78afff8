#include "replay/times.hpp"

#include <stdexcept>

#include "race/run_times.hpp"

namespace ferundo::replay {

void printTimes(std::string_view script, int level, std::ostream& out) {
    // After the cup comes the empty level, which has no exit: no split follows.
    const RunTimes times = timeRun(script, level, true);
    for (const Split& split : times.splits) out << split.level << ',' << split.frames << '\n';
    out.flush();
    if (!out) throw std::runtime_error("cannot write the times");
}

}  // namespace ferundo::replay
