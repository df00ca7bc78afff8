#pragma once

#include "core/rect.hpp"
#include "game/game.hpp"

namespace ferundo {

// Everything a frame can change in a game, as a value: a savestate. Level
// sprites never change once built, so the level's number stands for them.
struct GameState {
    int lvl = START_LEVEL;
    int angle = 0;
    Rect player;
    double speed = 0;
    bool onGround = true;
    Stage stage = Stage::menu;
    bool running = true;
    friend bool operator==(const GameState&, const GameState&) = default;
};

GameState stateOf(const Game& game);

// Puts `game` back as it stood at `state`, building that level afresh when
// another is in force; the next frames run as they ran from there.
void restore(Game& game, const GameState& state);

}  // namespace ferundo
