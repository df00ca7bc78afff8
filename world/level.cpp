#include "world/level.hpp"

#include <array>
#include <optional>

#include "world/world.hpp"

namespace ferundo {

namespace {

enum class Kind { Platform, portal, cup };

struct Piece {
    int level;
    Kind kind;
    Rect rect;
};

// Every designed level starts with these; the right wall and the floor reach
// 5 pixels past the window.
constexpr std::array WALLS{
    Rect{0, 630, 1000, 25},  // floor
    Rect{980, 0, 25, 630},   // right wall
    Rect{0, 0, 25, 630},     // left wall
    Rect{0, 0, 1000, 25},    // ceiling
};

constexpr std::array LEVEL_TABLE{
    Piece{1, Kind::Platform, {100, 500, 75, 25}},   Piece{1, Kind::Platform, {300, 400, 75, 25}},
    Piece{1, Kind::Platform, {500, 500, 75, 25}},   Piece{1, Kind::Platform, {700, 400, 75, 25}},
    Piece{1, Kind::Platform, {900, 260, 75, 25}},   Piece{1, Kind::portal, {900, 185, 25, 75}},

    Piece{2, Kind::Platform, {200, 500, 5, 75}},    Piece{2, Kind::Platform, {400, 400, 5, 75}},
    Piece{2, Kind::Platform, {600, 300, 5, 75}},    Piece{2, Kind::Platform, {750, 400, 5, 75}},
    Piece{2, Kind::Platform, {900, 300, 5, 75}},    Piece{2, Kind::portal, {900, 285, 75, 5}},

    Piece{3, Kind::Platform, {187, 490, 83, 13}},   Piece{3, Kind::Platform, {387, 400, 5, 75}},
    Piece{3, Kind::Platform, {436, 284, 75, 5}},    Piece{3, Kind::Platform, {689, 276, 5, 75}},
    Piece{3, Kind::Platform, {888, 582, 75, 5}},    Piece{3, Kind::Platform, {830, 480, 5, 170}},
    Piece{3, Kind::portal, {888, 582, 75, 5}},  // the exit lies on its platform: reached only by a deep landing

    Piece{4, Kind::Platform, {300, 550, 200, 100}}, Piece{4, Kind::Platform, {350, 425, 200, 100}},
    Piece{4, Kind::Platform, {600, 425, 200, 100}}, Piece{4, Kind::Platform, {700, 375, 100, 150}},
    Piece{4, Kind::portal, {700, 355, 100, 150}},

    Piece{5, Kind::cup, {500, 630, 75, 5}},  // in the floor's top rows: reached only by a deep landing
};

// Indexed by level; level 4 keeps whatever angle was in force.
constexpr std::array<std::optional<int>, 6> LEVEL_ANGLE{std::nullopt, 0, 180, 90, std::nullopt, 0};

constexpr bool isDesigned(int level) { return level >= 1 && level <= 5; }

}  // namespace

void createLevel(World& world, int level) {
    world.platforms.clear();
    world.portals.clear();
    ++world.level_builds;
    if (!isDesigned(level)) {
        return;
    }
    for (const Rect& wall : WALLS) {
        world.platforms.add(std::make_shared<Platform>(wall));
    }
    for (const Piece& piece : LEVEL_TABLE) {
        if (piece.level != level) {
            continue;
        }
        switch (piece.kind) {
            case Kind::Platform: world.platforms.add(std::make_shared<Platform>(piece.rect)); break;
            case Kind::portal: world.portals.add(std::make_shared<portal>(piece.rect)); break;
            case Kind::cup: world.portals.add(std::make_shared<cup>(piece.rect)); break;
        }
    }
    if (const auto angle = LEVEL_ANGLE[static_cast<std::size_t>(level)]) {
        world.angle = *angle;
    }
}

}  // namespace ferundo
