#pragma once

#include <SDL.h>

#include <memory>
#include <optional>
#include <vector>

#include "desktop/controllers.hpp"
#include "desktop/race/timer_box.hpp"
#include "desktop/race/settings.hpp"
#include "desktop/sdl_image.hpp"
#include "desktop/os/wayland_present.hpp"
#include "desktop/picture_placement.hpp"
#include "game/frame.hpp"

namespace ferundo {

// The one place that talks to SDL's window, event queue, keyboard,
// controllers, pointer and clock. Start-up failures throw Failure.
//
// A frame's picture reaches the window in three steps: the game draws its
// 1000 × 650 screen; the shell composes the window's picture from what
// changed (the screen itself at 1×, a scaled copy in fullscreen) and
// collects the window rectangles; show() puts those rectangles on screen.
class Shell {
public:
    // `keys` walk, jump and restart; the frame still hears A, D and Space.
    explicit Shell(const KeyBindings& keys = {});
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // Polls every pending event; polling also refreshes the keys and the
    // pointer. On the menu, Enter and a controller's South or Start are a
    // press at the button's centre.
    FrameInput poll(Stage stage = Stage::game);
    // What the last poll asked of the front end itself, never of the game.
    struct Commands {
        bool restart = false;  // the restart key, a controller's Back
        bool timer = false;    // T
        bool ghost = false;    // G
        // Practice's actions, by their keys.
        bool practice = false, level = false, keep = false, back = false, slot = false, slow = false, pause = false,
             advance = false;
    };
    const Commands& commands() const { return commands_; }
    // Valid until the next poll.
    Screen& screen() { return *screen_; }
    // Shows what the last frame changed; everything after the window was
    // exposed. Controllers play from the frame after the first present. An
    // overlay is drawn over the window's picture, once the screen is in it.
    void present(const Overlay* overlay = nullptr);
    // Whether present() may be given an overlay: the screen is then never the
    // window's own pixels, so that the overlay never lands in it. Call it
    // between poll() and the frame's drawing.
    void setOverlaid(bool overlaid);

    // Where the game's picture lies in the window.
    const Placement& placement() const { return placement_; }
    // F11 and Alt+Enter: desktop fullscreen or the 1000 × 650 window. A
    // refusal leaves the window as it was.
    void toggleFullscreen();

private:
    void attachScreen();
    void show(const std::vector<SDL_Rect>& rects);
    void uncover(const Rect& window_rect);

    struct DestroyWindow {
        void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
    };
    std::unique_ptr<SDL_Window, DestroyWindow> window_;
    std::unique_ptr<WaylandPresenter> wayland_;  // on Wayland: our own buffers instead of the window surface
    SDL_Surface* window_surface_ = nullptr;
    int window_width_ = 0, window_height_ = 0;  // in pixels, as the picture was composed for
    bool draws_in_place_ = false;               // the screen is the window surface's own pixels
    bool compose_all_ = true;                   // the window's picture is new: the bars and all of it
    bool present_all_ = true;
    static constexpr int SETTLE_FRAMES = FPS / 2;
    int settle_frames_ = SETTLE_FRAMES;    // frames still to present whole
    std::vector<SDL_Rect> present_rects_;  // kept so that presenting allocates nothing
    std::optional<Screen> screen_;
    Placement placement_;
    std::optional<Scaler> scaler_;       // when the picture does not fill the window
    std::optional<Image> window_image_;  // the window's picture: its surface's pixels, or our own when they differ
    SurfacePtr converted_;               // over our own window picture, blitted onto the surface
    std::vector<Rect> shown_;            // the rectangles as the Wayland presenter takes them
    Controllers controllers_;
    bool controllers_opened_ = false;  // SDL's controller support, opened after the first frame is shown
    KeyBindings keys_;
    Commands commands_;
    bool overlaid_ = false;           // as asked
    bool attached_overlaid_ = false;  // as the screen was attached for
    bool keep_picture_ = false;       // the next attach keeps the screen's pixels
    std::vector<Rect> covered_;       // window areas the last overlay drew on
};

}  // namespace ferundo
