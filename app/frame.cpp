#include "app/frame.hpp"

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

void drawFrame(Game& game, const FrameInput& input, Screen& screen) {
    if (game.stage == Stage::game) {
        const World& world = game.world;
        screen.image.fill(WHITE);
        world.platforms.drawAll(screen.image);
        world.portals.drawAll(screen.image);
        world.other_sprites.drawAll(screen.image);
        // The rules run in the unturned world; only the picture turns.
        screen.turn.apply(screen.image, world.angle);
    } else {
        // The menu never clears the screen: outside the button it keeps what it had.
        game.buttons.updateAll(input.mouse_pos);
        game.buttons.drawAll(screen.image);
    }
}

}  // namespace ferundo
