/*
 * Lays a recorded run's player over each drawn frame. The picture under the ghost is kept in
 * under_ from one draw to the next, put back before the frame is drawn, and taken anew before the
 * ghost is painted. So draw must be given the same screen each time.
 */
#include "tools/replay/ghost_overlay.hpp"

#include <algorithm>
#include <utility>

#include "script/ghost_picture.hpp"
#include "script/run_times.hpp"
#include "script/script.hpp"

namespace ferundo::replay {

GhostRun ghostRun(std::string text, const std::string& path, int level) {
    try {
        countFrames(text);
    } catch (const ScriptError& e) {
        throw GhostScriptError(path + ": " + e.what());
    }
    // Read before the text is moved from on the next line.
    const int start = startLevelOf(text).value_or(level);
    return {std::move(text), start};
}

void GhostOverlay::draw(Game& game, const FrameInput& input, Screen& screen) {
    Image& picture = screen.image;
    std::array<Rect, 2> lifted{};
    for (std::size_t i = 0; i < under_.size(); ++i) {
        Patch& patch = under_[i];
        const std::uint32_t* pixel = patch.pixels.data();
        for (Coord y = patch.at.y; y < patch.at.bottom(); ++y, pixel += patch.at.width) {
            std::copy_n(pixel, patch.at.width, picture.row(static_cast<int>(y)) + patch.at.x);
        }
        // Emptied, so a draw that returns early leaves nothing to put back next time.
        lifted[i] = std::exchange(patch.at, Rect{});
    }
    drawFrame(game, input, screen);
    // Reported even when no ghost follows, so its old place is refreshed.
    for (const Rect& at : lifted) {
        if (!at.empty()) screen.changed.push_back(at);
    }
    if (game.stage != Stage::game || ghost_.ended() || ghost_.lvl() != game.world.lvl) return;
    const std::array<Rect, 2> areas = shownAreas(ghost_.player(), game.world.angle, picture.width(), picture.height());
    // Both areas are copied before drawGhost paints, so neither patch holds ghost pixels.
    for (std::size_t i = 0; i < areas.size(); ++i) {
        Patch& patch = under_[i];
        patch.at = areas[i];
        patch.pixels.clear();
        for (Coord y = patch.at.y; y < patch.at.bottom(); ++y) {
            const std::uint32_t* row = picture.row(static_cast<int>(y)) + patch.at.x;
            patch.pixels.insert(patch.pixels.end(), row, row + patch.at.width);
        }
        if (!patch.at.empty()) screen.changed.push_back(patch.at);
    }
    drawGhost(picture, ghost_.player(), game.world.angle);
}

}  // namespace ferundo::replay
