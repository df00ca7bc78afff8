#pragma once

#include <SDL.h>

#include <memory>
#include <optional>
#include <vector>

#include "desktop/sdl_image.hpp"
#include "desktop/wayland_present.hpp"
#include "game/frame.hpp"

namespace ferundo {

// The one place that talks to SDL's window, event queue, keyboard, pointer and
// clock. Start-up failures throw Failure.
class Shell {
public:
    Shell();
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // Polls every pending event; polling also refreshes the keys and the pointer.
    FrameInput poll();
    // Valid until the next poll.
    Screen& screen() { return *screen_; }
    // Shows what the last frame changed; everything after the window was exposed.
    void present();

private:
    void attachScreen();

    struct DestroyWindow {
        void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
    };
    std::unique_ptr<SDL_Window, DestroyWindow> window_;
    std::unique_ptr<WaylandPresenter> wayland_;  // on Wayland: our own buffers instead of the window surface
    SDL_Surface* window_surface_ = nullptr;
    bool draws_in_place_ = false;  // false: drawn offscreen, converted when presented
    bool present_all_ = true;
    static constexpr int SETTLE_FRAMES = FPS / 2;
    int settle_frames_ = SETTLE_FRAMES;  // frames still to present whole
    std::vector<SDL_Rect> present_rects_;  // kept so that presenting allocates nothing
    std::optional<Screen> screen_;
    SurfacePtr screen_surface_;  // over screen_'s pixels when they are not the window's
};

}  // namespace ferundo
