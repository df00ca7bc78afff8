// Drives the Wayland presenter in a window of its own, for the window tests:
// for each WxH given (or "full", desktop fullscreen), it sizes the window,
// shows the probe's picture whole and then moves the square across it,
// presenting only where it was and is. It then writes the size to DIR/shown-K
// and waits for DIR/next-K before the next one.
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "desktop/os/wayland_present.hpp"
#include "tests/support/wayland_probe.hpp"

// Works through the sizes in order, as a handshake with whatever runs it: after each size it holds
// the last frame until the go-ahead file appears or the window is asked to quit. SDL owns the
// window and its events, while the presenter attached to that window puts up the pictures. It
// returns 2 for bad arguments, 1 when no window or presenter could be had, 3 when going fullscreen
// changed no size, and 0 otherwise, a quit included.
int main(int argc, char** argv) {
    using namespace ferundo;
    using namespace std::chrono_literals;
    if (argc < 3) {
        std::fprintf(stderr, "usage: ferundo_wayland_probe DIR WxH...\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "wayland");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "probe: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("probe", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1000, 650,
                                          SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    std::unique_ptr<WaylandPresenter> presenter = window ? WaylandPresenter::attach(window) : nullptr;
    if (!presenter) {
        std::fprintf(stderr, "probe: no Wayland window: %s\n", SDL_GetError());
        return 1;
    }
    bool quit = false;
    const auto pump = [&] {
        // Drains the queue each time; once set, quit stays set.
        for (SDL_Event e; SDL_PollEvent(&e) != 0;) quit = quit || e.type == SDL_QUIT;
    };
    for (int k = 2; k < argc && !quit; ++k) {
        int width = 0, height = 0;
        const bool full = std::string(argv[k]) == "full";
        if (full) {
            int w = 0, h = 0;
            SDL_GetWindowSize(window, &w, &h);
            SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
            // Zero width means no change seen yet. The wait is at most 100 turns of 10 ms, about a
            // second, and ends at the first size that differs from the one before fullscreen.
            for (int i = 0; i < 100 && width == 0; ++i) {
                std::this_thread::sleep_for(10ms);
                pump();
                int now_w = 0, now_h = 0;
                SDL_GetWindowSize(window, &now_w, &now_h);
                if (now_w != w || now_h != h) width = now_w, height = now_h;
            }
            if (width == 0) return 3;
        } else {
            if (std::sscanf(argv[k], "%dx%d", &width, &height) != 2) return 2;
            SDL_SetWindowFullscreen(window, 0);
            SDL_SetWindowSize(window, width, height);
            for (int i = 0; i < 100; ++i) {
                pump();
                int w = 0, h = 0;
                SDL_GetWindowSize(window, &w, &h);
                if (w == width && h == height) break;
                std::this_thread::sleep_for(10ms);
            }
        }
        Image picture = testing::probePicture(width, height, 0);
        const Rect whole = picture.bounds();
        // The first frame must cover everything, since the later ones name only two squares as
        // changed.
        presenter->present(picture, {&whole, 1});
        for (int step = 1; step <= testing::PROBE_STEPS; ++step) {
            std::this_thread::sleep_for(10ms);
            pump();
            const Rect was = testing::probeSquare(width, step - 1), is = testing::probeSquare(width, step);
            picture = testing::probePicture(width, height, step);
            // Both places are needed: the old one to bring the background back, the new one to
            // show the square. At step 1 in a 1000 wide window these are 40 x 40 at (0, 30) and at
            // (5, 31).
            const Rect changed[] = {was, is};
            presenter->present(picture, changed);
        }
        // Sizes start at argv[2], so the first one is number 1.
        const std::string n = std::to_string(k - 1);
        std::ofstream(dir / ("shown-" + n)) << width << "x" << height << "\n";
        while (!quit && !std::filesystem::exists(dir / ("next-" + n))) {
            pump();
            std::this_thread::sleep_for(10ms);
        }
    }
    // The presenter is attached to the window, so it goes first.
    presenter.reset();
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
