// Ферундо: start-up, then one frame after another until the window closes.
#include <cstdio>
#include <exception>

#include "desktop/button_font.hpp"
#include "desktop/frame_limiter.hpp"
#include "desktop/shell.hpp"
#include "game/frame.hpp"

int main() {
    using namespace ferundo;
    try {
        Shell shell;
        Game game(buttonCaption(BUTTON_TEXT));
        FrameLimiter clock;
        while (game.running) {
            const FrameInput input = shell.poll();
            runFrame(game, input, shell.screen());
            shell.present();
            clock.wait();
        }
        return 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "ferundo: %s\n", failure.what());
        return 1;
    }
}
