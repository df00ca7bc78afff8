#include "game/frame.hpp"

#include <algorithm>
#include <array>

#include "core/turn.hpp"

namespace ferundo {

void stepFrame(Game& game, const FrameInput& input) noexcept {
    for (const Event& event : input.events) {
        switch (event.kind) {
            case Event::Kind::quit:
                game.running = false;  // the rest of the frame still runs
                break;
            case Event::Kind::press:
            case Event::Kind::wheel:  // a wheel step counts as a press at the pointer
                if (game.button->rect.contains(event.pos)) {
                    game.stage = Stage::game;
                }
                break;
        }
    }
    if (game.stage == Stage::game) {
        playerStep(game.world, input.keys);
    }
}

namespace {

using Layers = std::array<const SpriteGroup*, 3>;

// Paints the field within `limit` (window coordinates): white, then platforms,
// portals and the player, so that each covers the last; then the picture
// turned counterclockwise by `angle` and copied back at (0, 0). The rules run
// in the unturned world; only the picture turns.
void paintField(const World& world, Image& screen, const Rect& limit) {
    const Layers layers{&world.platforms, &world.portals, &world.other_sprites};
    const auto drawIn = [&](const Rect& area, bool turned) {
        const Rect inside = intersection(area, limit);
        if (inside.empty()) return;
        screen.clipTo(inside);
        for (const SpriteGroup* layer : layers) {
            if (turned) {
                drawAllTurned(*layer, screen, world.angle, screen.width(), screen.height());
            } else {
                layer->drawAll(screen);
            }
        }
    };
    screen.fill(WHITE, limit);
    const Rect window = screen.bounds();
    if (world.angle == 180) {
        drawIn(window, true);
    } else if (world.angle == 90) {
        // A quarter-turned picture is h wide and w tall: it covers only a square
        // at the top left, and the rest of the window keeps the unturned picture.
        const int side = std::min(window.width, window.height);
        drawIn({0, 0, side, side}, true);
        drawIn({side, 0, window.width - side, window.height}, false);
        drawIn({0, side, side, window.height - side}, false);
    } else {
        drawIn(window, false);
    }
    screen.unclip();
}

// Repaints where a world rectangle shows in the window.
void repaint(const World& world, Screen& screen, const Rect& area) {
    const int w = screen.image.width();
    const int h = screen.image.height();
    std::array<Rect, 2> shows{area, {}};
    if (world.angle == 180) shows[0] = turnedRect(area, 180, w, h);
    if (world.angle == 90) shows[1] = turnedRect(area, 90, w, h);
    for (const Rect& at : shows) {
        const Rect inside = intersection(at, screen.image.bounds());
        if (inside.empty()) continue;
        paintField(world, screen.image, inside);
        screen.changed.push_back(inside);
    }
}

void drawField(const World& world, Screen& screen) {
    const Rect& player = world.player->rect;
    screen.changed.clear();
    if (screen.field && screen.field->level_builds == world.level_builds && screen.field->angle == world.angle) {
        repaint(world, screen, screen.field->player);
        repaint(world, screen, player);
    } else {
        paintField(world, screen.image, screen.image.bounds());
        screen.changed.push_back(screen.image.bounds());
    }
    screen.field = Screen::Field{world.level_builds, world.angle, player};
    screen.shows_buttons = false;
}

}  // namespace

void drawFrame(Game& game, const FrameInput& input, Screen& screen) {
    if (game.stage == Stage::game) {
        drawField(game.world, screen);
        return;
    }
    // The menu never clears the screen: outside the button it keeps what it had.
    const bool changed = game.buttons.updateAll(input.mouse_pos);
    screen.changed.clear();
    if (!changed && screen.shows_buttons) return;
    game.buttons.drawAll(screen.image);
    screen.field.reset();
    screen.shows_buttons = true;
    for (const auto& button : game.buttons) {
        if (const Rect at = intersection(button->rect, screen.image.bounds()); !at.empty()) {
            screen.changed.push_back(at);
        }
    }
}

}  // namespace ferundo
