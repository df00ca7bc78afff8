// Ферундо: start-up, then one frame after another until the window closes.
#include <cstdio>
#include <exception>

#include "desktop/button_font.hpp"
#include "desktop/frame_limiter.hpp"
#include "desktop/shell.hpp"
#include "game/frame.hpp"
#ifdef FERUNDO_PAD_SEAM
#include "desktop/virtual_pads.hpp"
#endif

int main() {
    using namespace ferundo;
    try {
        Shell shell;
        Game game(buttonCaption(BUTTON_TEXT));
        FrameLimiter clock;
#ifdef FERUNDO_PAD_SEAM
        VirtualPads pads(SDL_getenv("FERUNDO_PAD_SEAM"));
#endif
        while (game.running) {
#ifdef FERUNDO_PAD_SEAM
            pads.apply();
#endif
            const FrameInput input = shell.poll(game.stage);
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
