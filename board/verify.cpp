/*
 * Replays a script under the rules alone and turns the outcome into a Verdict. The frame count is
 * checked first, then the run is timed, and a ScriptError from either step becomes a rejection
 * instead of reaching the caller. Each verdict carries the rules' version, which is built on the
 * first call and kept for the life of the process.
 */
#include "board/verify.hpp"

#include "board/names.hpp"
#include "race/run_times.hpp"
#include "script/script.hpp"
#include "world/level.hpp"
#include "world/world.hpp"

#ifndef FERUNDO_VERSION
#define FERUNDO_VERSION "dev"
#endif

namespace ferundo::board {

const std::string& rulesVersion() {
    static const std::string version = [] {
        // Every level as the rules build it: its turn, walls, platforms, portals and cup.
        std::string table;
        World world;
        for (int level = 1; level <= CUP_LEVEL; ++level) {
            createLevel(world, level);
            table += "level " + std::to_string(level) + " angle " + std::to_string(world.angle) + "\n";
            // The group's address tells portals from platforms, so a rectangle that moves from one
            // group to the other changes the hash.
            for (const SpriteGroup* group : {&world.platforms, &world.portals}) {
                for (const auto& sprite : *group) {
                    const Rect& r = sprite->rect;
                    table += std::to_string(r.x) + " " + std::to_string(r.y) + " " + std::to_string(r.width) + " " +
                             std::to_string(r.height) + (group == &world.portals ? " exit\n" : "\n");
                }
            }
        }
        return std::string(FERUNDO_VERSION) + "+levels." + sha256Hex(table).substr(0, 12);
    }();
    return version;
}

Verdict judge(std::string_view script, int level) {
    Verdict verdict;
    verdict.rules = rulesVersion();
    try {
        // Counting comes before the replay, so an overlong script is never stepped; exactly
        // MAX_RUN_FRAMES still passes.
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
