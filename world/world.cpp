/*
 * Builds or copies a world so that other_sprites holds the same Player object that player points
 * to.
 */
#include "world/world.hpp"

#include "world/level.hpp"

namespace ferundo {

World::World(int start_level) : lvl(start_level), player(std::make_shared<Player>()) {
    other_sprites.add(player);
    createLevel(*this, lvl);
}

World::World(const World& other)
    : lvl(other.lvl),
      angle(other.angle),
      platforms(other.platforms),
      portals(other.portals),
      player(std::make_shared<Player>()),
      level_builds(other.level_builds) {
    player->rect = other.player->rect;
    player->speed = other.player->speed;
    player->onGround = other.player->onGround;
    // Copying the group instead would leave it holding the other world's player.
    other_sprites.add(player);
}

World& World::operator=(const World& other) {
    // The temporary selects the move assignment, so this does not recurse.
    if (this != &other) *this = World(other);
    return *this;
}

}  // namespace ferundo
