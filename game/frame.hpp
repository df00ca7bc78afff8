#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "game/game.hpp"
#include "core/image.hpp"

namespace ferundo {

struct Event {
    enum class Kind { quit, press, wheel };
    Kind kind = Kind::quit;
    Point pos{};     // press and wheel: where the pointer was
    int button = 1;  // press: which mouse button
    friend bool operator==(const Event&, const Event&) = default;
};

// What Enter, a controller's South or Start and a restart do on the menu: a
// press of the first button at the start button's centre, as a pointer would
// give it, so a script records it as a click and the rules learn nothing new.
inline Event startPress() {
    return {Event::Kind::press, {BUTTON_RECT.x + BUTTON_RECT.width / 2, BUTTON_RECT.y + BUTTON_RECT.height / 2}, 1};
}

// Everything one frame reads from the outside world.
struct FrameInput {
    std::vector<Event> events;  // in arrival order
    Keys keys;
    Point mouse_pos;
};

// The picture the window shows, and what it was drawn from.
struct Screen {
    explicit Screen(Image image_) : image(std::move(image_)) {}
    Screen() : image(SCREEN_WIDTH, SCREEN_HEIGHT) {}

    Image image;

    // The play field on `image` as last drawn. While the level and the angle
    // stay, only the player moves, so a frame repaints just where it was and
    // where it is. Empty after anything else was drawn: repaint everything.
    struct Field {
        std::uint64_t level_builds;
        int angle;
        Rect player;
    };
    std::optional<Field> field;
    // Whether `image` shows the buttons as last drawn.
    bool shows_buttons = false;

    // Window areas the last drawFrame may have changed: all that presenting must copy.
    std::vector<Rect> changed;
};

// The rules of one frame: its events, then the player step in play. They
// cannot fail (short of memory, which ends the program), and saying so keeps
// WebAssembly's exception support out of the hot loop.
void stepFrame(Game& game, const FrameInput& input) noexcept;

// The picture of the frame just stepped. Drawing never changes the rules.
void drawFrame(Game& game, const FrameInput& input, Screen& screen);

inline void runFrame(Game& game, const FrameInput& input, Screen& screen) {
    stepFrame(game, input);
    drawFrame(game, input, screen);
}

}  // namespace ferundo
