// Ферундо: start-up, then one frame after another until the window closes.
#include <cstdio>
#include <exception>

#include "app/frame.hpp"
#include "app/frame_limiter.hpp"
#include "app/shell.hpp"
#include "menu/button_font.hpp"

int main() {
    using namespace ferundo;
    try {
        // Locals are destroyed in reverse order: the game goes before the font it was built from,
        // and the shell goes last.
        Shell shell;
        const FontHandle button_font = openButtonFont(BUTTON_TEXT);
        Game game(*button_font);
        FrameLimiter clock;
        // Tested only between frames, so the frame that clears it is still presented and waited
        // for.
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
