#include "replay/ghost_overlay.hpp"

#include "race/run_times.hpp"
#include "script/script.hpp"
#include "script/script_text.hpp"

namespace ferundo::replay {

GhostRun ghostRun(std::string bytes, const std::string& path, int level) {
    std::string text;
    try {
        text = scriptText(std::move(bytes));
        countFrames(text);
    } catch (const ScriptError& e) {
        throw GhostScriptError(path + ": " + e.what());
    }
    const int start = startLevelOf(text).value_or(level);
    return {std::move(text), start};
}

void GhostOverlay::draw(Game& game, const FrameInput& input, Screen& screen) {
    layer_.lift(screen);
    drawFrame(game, input, screen);
    // A replay's pictures drop a ghost whose script has run out, where live play keeps it standing.
    const bool shows = ghost_.seenBeside(game, clock_) && !ghost_.ended();
    layer_.lay(screen, shows ? std::optional<Rect>(ghost_.player()) : std::nullopt, game.world.angle);
}

}  // namespace ferundo::replay
