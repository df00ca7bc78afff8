// Ферундо: start-up, then one frame after another until the window closes.
#include <cstdio>
#include <exception>
#include <future>

#include "desktop/button_font.hpp"
#include "desktop/frame_limiter.hpp"
#include "desktop/shell.hpp"
#include "game/frame.hpp"
#ifdef FERUNDO_PAD_SEAM
#include "desktop/virtual_pads.hpp"
#endif

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

int main() {
    using namespace ferundo;
    try {
#ifdef FERUNDO_PAD_SEAM
        // Pads named before start are plugged before the window opens, as a player's may be.
        SDL_InitSubSystem(SDL_INIT_JOYSTICK);
        VirtualPads pads(SDL_getenv("FERUNDO_PAD_SEAM"));
        pads.apply();
#endif
        // The caption's font is looked up while SDL opens the window: both
        // spend their time waiting, on fontconfig's files and on the X server.
        std::future<Image> caption = std::async(std::launch::async, [] { return buttonCaption(BUTTON_TEXT); });
        Shell shell;
        Game game(caption.get());
        FrameLimiter clock;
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
#ifdef _WIN32
        // Started from Explorer, a window program has no standard error to read.
        if (GetStdHandle(STD_ERROR_HANDLE) == nullptr) {
            SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, WINDOW_CAPTION, failure.what(), nullptr);
        }
#endif
        return 1;
    }
}
