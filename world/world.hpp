#pragma once

#include <memory>

#include "core/sprite.hpp"
#include "world/player.hpp"

namespace ferundo {

inline constexpr int START_LVL = 5;

// The rules' part of the game state: the level in force, its view turn, its
// sprites and the player.
struct World {
    explicit World(int start_lvl = START_LVL);

    int lvl;
    int angle = 0;
    SpriteGroup platforms;
    SpriteGroup portals;
    SpriteGroup other_sprites;
    std::shared_ptr<Player> player;
};

}  // namespace ferundo
