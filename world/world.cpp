#include "world/world.hpp"

#include "world/level.hpp"

namespace ferundo {

World::World(int start_level) : lvl(start_level), player(std::make_shared<Player>()) {
    other_sprites.add(player);
    createLevel(*this, lvl);
}

}  // namespace ferundo
