#include "app/frame.hpp"

#include <algorithm>

#include "core/turn.hpp"

namespace ferundo {

void stepFrame(Game& game, const FrameInput& input) {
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

// White, then platforms, portals and the player, so that each covers the last;
// then the picture turned counterclockwise by `angle` and copied back at (0, 0).
// The rules run in the unturned world; only the picture turns.
void drawField(const World& world, Image& screen) {
    const SpriteGroup* const layers[] = {&world.platforms, &world.portals, &world.other_sprites};
    screen.fill(WHITE);
    if (world.angle != 90 && world.angle != 180) {
        for (const SpriteGroup* layer : layers) layer->drawAll(screen);
        return;
    }
    const int w = screen.width();
    const int h = screen.height();
    // A quarter-turned picture is h wide and w tall: it covers only a square at
    // the top left, and the rest of the window keeps the unturned picture.
    const int side = world.angle == 90 ? std::min(w, h) : 0;
    if (side > 0) {
        for (const Rect uncovered : {Rect{side, 0, w - side, h}, Rect{0, side, side, h - side}}) {
            if (uncovered.width <= 0 || uncovered.height <= 0) continue;
            screen.clipTo(uncovered);
            for (const SpriteGroup* layer : layers) layer->drawAll(screen);
        }
        screen.clipTo({0, 0, side, side});
    }
    for (const SpriteGroup* layer : layers) drawAllTurned(*layer, screen, world.angle, w, h);
    screen.unclip();
}

}  // namespace

void drawFrame(Game& game, const FrameInput& input, Screen& screen) {
    if (game.stage == Stage::game) {
        drawField(game.world, screen.image);
    } else {
        // The menu never clears the screen: outside the button it keeps what it had.
        game.buttons.updateAll(input.mouse_pos);
        game.buttons.drawAll(screen.image);
    }
}

}  // namespace ferundo
