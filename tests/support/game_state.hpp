#pragma once

#include <cstddef>

#include "game/game.hpp"

namespace ferundo::testing {

// All a frame can change in a game, and the level's sprites: two games
// that compare equal play on alike.
struct GameState {
    Stage stage;
    bool running;
    int lvl, angle;
    Rect player;
    double speed;
    bool on_ground;
    std::size_t platforms, portals;
    bool operator==(const GameState&) const = default;
};

inline GameState stateOf(const Game& game) {
    const World& w = game.world;
    return {game.stage,         game.running,       w.lvl,           w.angle, w.player->rect, w.player->speed,
            w.player->onGround, w.platforms.size(), w.portals.size()};
}

}  // namespace ferundo::testing
