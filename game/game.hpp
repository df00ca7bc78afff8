#pragma once

#include <memory>
#include <string_view>

#include "core/image.hpp"
#include "core/sprite.hpp"
#include "menu/button.hpp"
#include "world/world.hpp"

namespace ferundo {

inline constexpr int SCREEN_WIDTH = 1000;
inline constexpr int SCREEN_HEIGHT = 650;
inline constexpr int FPS = 100;
inline constexpr const char* WINDOW_CAPTION = "Ферундо";

enum class Stage { menu, game };

std::string_view stageName(Stage stage);

// The whole state of one run; a fresh object is a fresh game.
struct Game {
    // `button_font_text` is the button's caption as the platform draws it
    // (black on CLEAR); the game keeps a copy of its own.
    explicit Game(const Image& button_font_text, int start_level = START_LEVEL);
    // A savestate: a game of its own that goes on exactly as this one would.
    // The button holds nothing the rules read, so the copy shares it.
    Game(const Game&) = default;
    Game& operator=(const Game&) = default;
    Game(Game&&) noexcept = default;
    Game& operator=(Game&&) noexcept = default;

    World world;
    Stage stage = Stage::menu;
    bool running = true;
    SpriteGroup buttons;
    std::shared_ptr<Button> button;
};

}  // namespace ferundo
