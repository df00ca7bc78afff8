#pragma once

#include <cstdint>
#include <memory>

#include "core/sprite.hpp"
#include "world/player.hpp"

namespace ferundo {

inline constexpr int START_LEVEL = 5;

// The rules' part of the game state: the level in force, its view turn, its
// sprites and the player.
struct World {
    explicit World(int start_level = START_LEVEL);
    // A world of its own that goes on as this one would: a level's sprites
    // never change once built, so the copy shares them; the player is its own.
    World(const World& other);
    World& operator=(const World& other);
    World(World&&) noexcept = default;
    World& operator=(World&&) noexcept = default;

    int lvl;
    int angle = 0;
    SpriteGroup platforms;
    SpriteGroup portals;
    SpriteGroup other_sprites;
    std::shared_ptr<Player> player;
    // Counts createLevel calls, so a picture drawn earlier can tell whether
    // the level it shows is still the one in force.
    std::uint64_t level_builds = 0;
};

}  // namespace ferundo
