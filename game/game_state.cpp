/*
 * Copies a game's changing values out and writes them back.
 */
#include "game/game_state.hpp"

#include "world/level.hpp"

namespace ferundo {

GameState stateOf(const Game& game) {
    const World& w = game.world;
    // Positional, in GameState's member order: lvl and angle, both ints, would swap unnoticed.
    return {w.lvl, w.angle, w.player->rect, w.player->speed, w.player->onGround, game.stage, game.running};
}

void restore(Game& game, const GameState& state) {
    World& w = game.world;
    if (w.lvl != state.lvl) {
        w.lvl = state.lvl;
        createLevel(w, state.lvl);
    }
    // Set after createLevel, so the saved values win over any it set.
    w.angle = state.angle;
    w.player->rect = state.player;
    w.player->speed = state.speed;
    w.player->onGround = state.onGround;
    game.stage = state.stage;
    game.running = state.running;
}

}  // namespace ferundo
