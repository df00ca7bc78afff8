#include "desktop/shell.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "core/failure.hpp"
#include "desktop/key_places.hpp"
#include "desktop/os/fullscreen_grant.hpp"
#include "menu/button.hpp"

namespace ferundo {

namespace {
bool named(const char* a, const char* b) { return SDL_strcasecmp(a, b) == 0; }

// SDL falls back to drawing nowhere when it finds no display; a player would
// see nothing and the game would never end. Those drivers are used only when
// asked for by name, and Wayland only when a compositor is named, since it
// otherwise prints complaints of its own.
void startVideo() {
    if (SDL_getenv("SDL_VIDEODRIVER") != nullptr) {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) throw Failure("cannot start SDL video", SDL_GetError());
        return;
    }
    const char* display = SDL_getenv("DISPLAY");
    std::string reason = "no display found (DISPLAY is not set)";
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const char* driver = SDL_GetVideoDriver(i);
        if (named(driver, "offscreen") || named(driver, "dummy") || named(driver, "evdev") ||
            (named(driver, "wayland") && SDL_getenv("WAYLAND_DISPLAY") == nullptr)) {
            continue;
        }
        SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
        if (SDL_Init(SDL_INIT_VIDEO) == 0) return;
        if (named(driver, "x11") && display != nullptr) reason = SDL_GetError();
        if (named(driver, "wayland") && display == nullptr) {
            reason = std::string("no Wayland compositor answers at WAYLAND_DISPLAY=") + SDL_getenv("WAYLAND_DISPLAY");
        }
    }
    throw Failure(display != nullptr ? std::string("cannot open the display ") + display : "cannot open a display",
                  reason);
}
}  // namespace

Shell::Shell(const KeyBindings& keys) : keys_(keys) {
    // Our own main, not SDL2main's, starts the program on Windows.
    SDL_SetMainReady();
    startVideo();
    // Without a GPU, SDL's default window surface on X11 goes through a
    // software OpenGL renderer that costs most of a core; X11's own
    // framebuffer does not. Other drivers (Wayland) have no framebuffer of
    // their own and keep SDL's default. The environment may still choose.
    if (named(SDL_GetCurrentVideoDriver(), "x11")) {
        SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    }
    window_.reset(SDL_CreateWindow(WINDOW_CAPTION, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, SCREEN_WIDTH,
                                   SCREEN_HEIGHT, SDL_WINDOW_SHOWN));
    if (!window_) {
        SDL_Quit();
        throw Failure("cannot open the window", SDL_GetError());
    }
    try {
        wayland_ = WaylandPresenter::attach(window_.get());
    } catch (...) {
        window_.reset();
        SDL_Quit();
        throw;
    }
    attachScreen();
}

Shell::~Shell() {
    wayland_.reset();
    controllers_.clear();
    converted_.reset();
    window_image_.reset();
    screen_.reset();
    window_.reset();
    SDL_Quit();
}

// Draws straight into the window's surface when it has our pixel format and
// the picture fills the window; otherwise into a screen of our own, copied
// (scaled, converted) into the window when presented. On Wayland SDL's
// window surface is drawn through OpenGL, so it is never taken: the picture
// is always our own, for the presenter.
void Shell::attachScreen() {
    if (wayland_) {
        int width = 0, height = 0;
        SDL_GetWindowSizeInPixels(window_.get(), &width, &height);
        if (screen_ && width == window_width_ && height == window_height_ && overlaid_ == attached_overlaid_) return;
        window_width_ = width;
        window_height_ = height;
        present_all_ = true;
        compose_all_ = true;
        attached_overlaid_ = overlaid_;
        keep_picture_ = false;
        covered_.clear();
        placement_ = placePicture(width, height);
        if (!screen_ || draws_in_place_) screen_.emplace();
        draws_in_place_ = false;
        window_image_.reset();
        scaler_.reset();
        if (!placement_.fillsWindow() || overlaid_) {
            scaler_.emplace(placement_);
            window_image_.emplace(width, height);
        }
        return;
    }
    SDL_Surface* surface = SDL_GetWindowSurface(window_.get());
    if (surface == nullptr) {
        // SDL gives no reason when the driver has no framebuffer and the
        // renderer it would draw through is refused.
        std::string reason = SDL_GetError();
        if (reason.empty()) {
            reason = std::string("SDL's ") + SDL_GetCurrentVideoDriver() + " video driver gave the window no picture";
            if (const char* hint = SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION); hint && SDL_strcmp(hint, "0") == 0) {
                reason += " (SDL_FRAMEBUFFER_ACCELERATION=0 refuses the renderer it draws through)";
            }
        }
        throw Failure("cannot get the window surface", reason);
    }
    if (surface == window_surface_) {
        return;
    }
    // Only a switch of the overlay keeps the surface: otherwise the old one
    // may be gone, and the game draws its picture afresh on a new screen.
    const bool keep = keep_picture_ && surface->w == window_width_ && surface->h == window_height_ && screen_;
    keep_picture_ = false;
    window_surface_ = surface;
    window_width_ = surface->w;
    window_height_ = surface->h;
    present_all_ = true;
    compose_all_ = true;
    attached_overlaid_ = overlaid_;
    covered_.clear();
    placement_ = placePicture(surface->w, surface->h);
    const bool ours = surface->format->format == SDL_PIXELFORMAT_RGB888;
    const bool in_place = ours && placement_.fillsWindow() && !overlaid_;
    std::optional<Screen> old;
    if (keep && (in_place || draws_in_place_)) old = std::move(screen_);
    if (in_place) {
        screen_.emplace(Image::view(surface->pixels, surface->w, surface->h, surface->pitch));
    } else if (!screen_ || draws_in_place_) {
        screen_.emplace();
    }
    if (old) {
        // The game's picture as it was, so that it goes on drawing only what changes.
        for (int y = 0; y < SCREEN_HEIGHT; ++y) {
            std::copy_n(old->image.row(y), SCREEN_WIDTH, screen_->image.row(y));
        }
        screen_->field = old->field;
        screen_->shows_buttons = old->shows_buttons;
    }
    draws_in_place_ = in_place;
    converted_.reset();
    window_image_.reset();
    scaler_.reset();
    if (in_place) return;
    if (!placement_.fillsWindow() || overlaid_) scaler_.emplace(placement_);
    if (ours) {
        window_image_.emplace(Image::view(surface->pixels, surface->w, surface->h, surface->pitch));
    } else if (scaler_) {
        window_image_.emplace(surface->w, surface->h);
        converted_ = surfaceOf(*window_image_);
    } else {
        converted_ = surfaceOf(screen_->image);  // the screen is the window's picture
    }
}

void Shell::setOverlaid(bool overlaid) {
    if (overlaid == overlaid_) return;
    overlaid_ = overlaid;
    keep_picture_ = true;
    window_surface_ = nullptr;
    attachScreen();
}

void Shell::toggleFullscreen() {
    const bool full = (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN) != 0;
    if (!full && !grantsFullscreen(window_.get())) return;  // refused: play on in the window
    if (full || SDL_SetWindowFullscreen(window_.get(), SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
        // Leaving, or refused: the 1000 x 650 window, whatever size a driver
        // would otherwise leave behind.
        SDL_SetWindowFullscreen(window_.get(), 0);
        SDL_SetWindowSize(window_.get(), SCREEN_WIDTH, SCREEN_HEIGHT);
    }
    // The new size comes with a new surface, which may sit at the old one's address.
    window_surface_ = nullptr;
    settle_frames_ = SETTLE_FRAMES;
}

namespace {
// The letter keys as the keyboard layout places them; a layout without
// Latin letters uses the key's usual place.
SDL_Scancode placeOf(const BoundKey& key) { return keyPlace(key.key, key.usual); }
bool held(const Uint8* state, const BoundKey& key) { return state[placeOf(key)] != 0; }
bool pressed(const SDL_KeyboardEvent& event, const BoundKey& key) { return event.keysym.scancode == placeOf(key); }
}  // namespace

FrameInput Shell::poll(Stage stage) {
    FrameInput input;
    commands_ = {};
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        switch (event.type) {
            case SDL_QUIT: input.events.push_back({Event::Kind::quit}); break;
            case SDL_MOUSEBUTTONDOWN:
                input.events.push_back(
                    {Event::Kind::press, gamePoint(placement_, {event.button.x, event.button.y}), event.button.button});
                break;
            case SDL_MOUSEWHEEL: {
#if SDL_VERSION_ATLEAST(2, 26, 0)
                const Point at{event.wheel.mouseX, event.wheel.mouseY};
#else
                int x = 0, y = 0;
                SDL_GetMouseState(&x, &y);
                const Point at{x, y};
#endif
                input.events.push_back({Event::Kind::wheel, gamePoint(placement_, at)});
                break;
            }
            case SDL_KEYDOWN: {
                if (event.key.repeat != 0) break;
                const SDL_Keycode key = event.key.keysym.sym;
                const bool enter = key == SDLK_RETURN || key == SDLK_KP_ENTER;
                // Alt+Enter is the window's, never the game's.
                if (key == SDLK_F11 || (enter && (event.key.keysym.mod & KMOD_ALT) != 0)) {
                    toggleFullscreen();
                } else if (enter && stage == Stage::menu) {
                    input.events.push_back(startPress());
                } else if (pressed(event.key, keys_[Action::restart])) {
                    commands_.restart = true;
                } else if (pressed(event.key, {SDLK_t, SDL_SCANCODE_T})) {
                    commands_.timer = true;
                } else if (pressed(event.key, {SDLK_g, SDL_SCANCODE_G})) {
                    commands_.ghost = true;
                } else {
                    for (const auto& [action, asked] : {std::pair{Action::practice, &commands_.practice},
                                                        {Action::level, &commands_.level},
                                                        {Action::keep, &commands_.keep},
                                                        {Action::back, &commands_.back},
                                                        {Action::slot, &commands_.slot},
                                                        {Action::slow, &commands_.slow},
                                                        {Action::pause, &commands_.pause},
                                                        {Action::advance, &commands_.advance}}) {
                        if (pressed(event.key, keys_[action])) *asked = true;
                    }
                }
                break;
            }
            case SDL_CONTROLLERDEVICEADDED:
            case SDL_CONTROLLERDEVICEREMOVED:
            case SDL_CONTROLLERBUTTONDOWN:
                if (event.type == SDL_CONTROLLERBUTTONDOWN && event.cbutton.button == SDL_CONTROLLER_BUTTON_BACK) {
                    commands_.restart = true;
                }
                if (controllers_.handle(event) && stage == Stage::menu) input.events.push_back(startPress());
                break;
            case SDL_WINDOWEVENT:
                // A compositor may drop what was presented while it was still
                // placing or sizing the window, and says nothing more: so for
                // a while after any change of the window, present it all.
                settle_frames_ = SETTLE_FRAMES;
                // The X server keeps no copy of what was presented.
                if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SHOWN) {
                    present_all_ = true;
                }
                // A new size means a new window surface, which may come at the
                // old one's address (a Wayland compositor sizes the window
                // once it is shown): take it afresh and draw it all.
                if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    window_surface_ = nullptr;
                }
                break;
            default: break;
        }
    }
    const Uint8* state = SDL_GetKeyboardState(nullptr);
    const Keys keyboard{held(state, keys_[Action::left]), held(state, keys_[Action::right]),
                        held(state, keys_[Action::jump])};
    input.keys = combined(keyboard, controllers_.held());
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    input.mouse_pos = gamePoint(placement_, {x, y});
    attachScreen();
    return input;
}

// A window area as it is without the overlay: the bars and the game's picture.
void Shell::uncover(const Rect& window_rect) {
    window_image_->fill(BLACK, window_rect);
    scaler_->copy(screen_->image, *window_image_, window_rect);
}

void Shell::present(const Overlay* overlay) {
    // Copying only what changed is most of what keeps the game light: a play
    // frame changes two player-sized squares, a menu frame only the button.
    std::vector<SDL_Rect>& rects = present_rects_;
    rects.clear();
    // A compositor keeps what it was given: nothing to settle on Wayland.
    const bool whole = present_all_ || (!wayland_ && settle_frames_ > 0);
    if (scaler_) {
        if (compose_all_) {
            scaler_->copyAll(screen_->image, *window_image_);
        } else {
            for (const Rect& r : screen_->changed) {
                const Rect at = windowArea(placement_, r);
                scaler_->copy(screen_->image, *window_image_, at);
                if (!whole && !at.empty()) rects.push_back(sdlRect(at));
            }
        }
    } else if (!whole) {
        for (const Rect& r : screen_->changed) rects.push_back(sdlRect(r));
    }
    // The overlay over the composed picture: what it covered last is the
    // picture's again, and what it covers now is shown too.
    if (attached_overlaid_ && scaler_) {
        // The on-screen timer's box where it was is drawn over whole again: no need to uncover it.
        const Rect again = overlay ? intersection(overlay->timerArea(placement_), window_image_->bounds()) : Rect{};
        for (const Rect& r : covered_) {
            if (!(r == again)) uncover(r);
            if (!whole) rects.push_back(sdlRect(r));
        }
        covered_.clear();
        if (overlay) overlay->draw(*window_image_, placement_, covered_);
        if (!whole) {
            for (const Rect& r : covered_) rects.push_back(sdlRect(r));
        }
    }
    compose_all_ = false;
    present_all_ = false;
    if (whole) {
        rects.assign(1, {0, 0, window_width_, window_height_});
        settle_frames_ = std::max(settle_frames_ - 1, 0);
    }
    // The Wayland presenter also hears of frames without changes: after a
    // window event it commits SDL's surface, which shows libdecor's title bar.
    if (!rects.empty() || wayland_) show(rects);
    // Controllers are a bonus: without them the keyboard and mouse still
    // play. Opening them (HIDAPI, every device) costs more than the first
    // frame, so it waits for that frame to be shown; SDL then announces the
    // controllers already plugged in, for the next frame's poll. SDL reads
    // its own mapping database and SDL_GAMECONTROLLERCONFIG; the game adds none.
    if (!controllers_opened_) SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    controllers_opened_ = true;
}

// The one step that puts window rectangles on screen.
void Shell::show(const std::vector<SDL_Rect>& rects) {
    if (wayland_) {
        shown_.clear();
        for (const SDL_Rect& r : rects) shown_.push_back({r.x, r.y, r.w, r.h});
        wayland_->present(window_image_ ? *window_image_ : screen_->image, shown_);
        return;
    }
    if (converted_) {
        for (const SDL_Rect& r : rects) {
            SDL_Rect from = r, to = r;
            SDL_BlitSurface(converted_.get(), &from, window_surface_, &to);
        }
    }
    SDL_UpdateWindowSurfaceRects(window_.get(), rects.data(), static_cast<int>(rects.size()));
}

}  // namespace ferundo
