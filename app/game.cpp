/*
 * Builds the starting state: a world at the given level, and one button held both directly and in
 * the `buttons` group.
 */
#include "app/game.hpp"

namespace ferundo {

std::string_view stageName(Stage stage) { return stage == Stage::menu ? "menu" : "game"; }

Game::Game(TTF_Font& button_font, int start_lvl)
    : world(start_lvl),
      button(std::make_shared<Button>(BUTTON_RECT.x, BUTTON_RECT.y, BUTTON_RECT.width, BUTTON_RECT.height, BUTTON_TEXT,
                                      button_font)) {
    buttons.add(button);
}

}  // namespace ferundo
