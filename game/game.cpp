/*
 * Sets up a new game, with its world and the menu's one button, and names stages.
 */
#include "game/game.hpp"

namespace ferundo {

std::string_view stageName(Stage stage) { return stage == Stage::menu ? "menu" : "game"; }

Game::Game(const Image& button_font_text, int start_level)
    : world(start_level),
      button(std::make_shared<Button>(BUTTON_RECT.x, BUTTON_RECT.y, BUTTON_RECT.width, BUTTON_RECT.height, BUTTON_TEXT,
                                      button_font_text.clone())) {
    // Both hold the same object: stepFrame tests `button`, drawFrame paints the group.
    buttons.add(button);
}

}  // namespace ferundo
