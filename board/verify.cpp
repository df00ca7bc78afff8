#include "board/verify.hpp"

#include "script/script.hpp"

namespace ferundo::board {

Verdict judge(std::string_view script, int level) {
    Verdict verdict;
    try {
        if (countFrames(script) > MAX_RUN_FRAMES) {
            verdict.reason = "longer than an hour of frames";
            return verdict;
        }
        const RunTimes times = timeRun(script, level, true);
        if (!times.finish) {
            verdict.reason = "does not reach the cup";
            return verdict;
        }
        verdict.verified = true;
        verdict.frames = *times.finish;
        verdict.splits = times.splits;
    } catch (const ScriptError& error) {
        verdict.reason = error.what();
    }
    return verdict;
}

}  // namespace ferundo::board
