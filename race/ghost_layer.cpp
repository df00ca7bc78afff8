/*
 * Works out where a square of the unturned world lands in a turned window picture and blends a
 * ghost over it, either for good or so that it can be taken off again. Both ways get their areas
 * from the same clipping and share one painting loop. The layer carries state from frame to frame:
 * laying saves the pixels it is about to cover, and lifting writes them back and remembers the
 * areas, which the next laying reports as changed.
 */
#include "race/ghost_layer.hpp"

#include <algorithm>
#include <utility>

#include "core/turn.hpp"
#include "world/player.hpp"

namespace ferundo {

std::array<Rect, 2> shownAreas(const Rect& world_rect, int angle, int width, int height) {
    // Of a quarter turn's two unturned strips, one is empty: at most two show.
    std::array<Rect, 2> areas{};
    std::size_t n = 0;
    for (const ShownPiece& piece : shownPieces(world_rect, angle, width, height)) {
        const Rect seen = intersection(piece.at, piece.within);
        if (!seen.empty() && n < areas.size()) areas[n++] = seen;
    }
    return areas;
}

Color ghostOver(Color under) {
    // The sum is worked out as an int, so it cannot overflow a byte: 255 and 255 give 510, halved
    // to 255. Odd sums round down.
    const auto half = [](std::uint8_t a, std::uint8_t b) { return static_cast<std::uint8_t>((a + b) / 2); };
    return {half(under.red, PLAYER_GREEN.red), half(under.green, PLAYER_GREEN.green),
            half(under.blue, PLAYER_GREEN.blue)};
}

namespace {
void paintGhost(Image& picture, const std::array<Rect, 2>& areas) {
    for (const Rect& area : areas) {
        for (Coord y = area.y; y < area.bottom(); ++y) {
            std::uint32_t* row = picture.row(static_cast<int>(y));
            for (Coord x = area.x; x < area.right(); ++x) row[x] = pixelOf(ghostOver(colorOf(row[x])));
        }
    }
}
}  // namespace

std::array<Rect, 2> drawGhost(Image& picture, const Rect& square, int angle) {
    const std::array<Rect, 2> areas = shownAreas(square, angle, picture.width(), picture.height());
    paintGhost(picture, areas);
    return areas;
}

void GhostLayer::lift(Screen& screen) {
    for (std::size_t i = 0; i < under_.size(); ++i) {
        Patch& patch = under_[i];
        const std::uint32_t* pixel = patch.pixels.data();
        for (Coord y = patch.at.y; y < patch.at.bottom(); ++y, pixel += patch.at.width) {
            std::copy_n(pixel, patch.at.width, screen.image.row(static_cast<int>(y)) + patch.at.x);
        }
        // Emptying the patch stops a second lift from writing old pixels over a newer picture.
        lifted_[i] = std::exchange(patch.at, Rect{});
    }
}

void GhostLayer::lay(Screen& screen, const std::optional<Rect>& square, int angle) {
    // Reported before the early return, so a ghost that is no longer shown still has its old place
    // refreshed.
    for (Rect& at : lifted_) {
        if (!at.empty()) screen.changed.push_back(at);
        at = {};
    }
    if (!square) return;
    Image& picture = screen.image;
    const std::array<Rect, 2> areas = shownAreas(*square, angle, picture.width(), picture.height());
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
    // Painted only after both patches are saved, so neither can hold ghost pixels.
    paintGhost(picture, areas);
}

}  // namespace ferundo
