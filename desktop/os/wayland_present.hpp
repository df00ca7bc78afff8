#pragma once

#include <SDL.h>

#include <memory>
#include <span>
#include <vector>

#include "core/image.hpp"

struct wl_compositor;
struct wl_display;
struct wl_event_queue;
struct wl_registry;
struct wl_shm;
struct wl_subcompositor;
struct wl_subsurface;
struct wl_surface;

namespace ferundo {

// Shows a window's picture on Wayland through shared-memory buffers of our
// own. Without a GPU, SDL's window surface there is a texture drawn through
// software OpenGL at every present, most of a core; two buffers that get only
// what changed cost what X11's framebuffer does. SDL keeps the window, its
// input and its title bar.
//
// The buffers go to a surface of ours just over SDL's, which lets input
// through to it: SDL damages the whole of its own surface whenever the
// compositor asks it for a frame, which would have the compositor repaint
// the whole window at every present. SDL's surface holds one copy of the
// picture, given again only at a new size. A compositor without
// sub-surfaces gets the buffers on SDL's surface itself.
class WaylandPresenter {
public:
    // Null when the window is not on Wayland. Throws Failure when it is but
    // the compositor offers no shared memory.
    static std::unique_ptr<WaylandPresenter> attach(SDL_Window* window);
    // The same on `window`, a surface of `display` that no SDL window owns:
    // a compositor of a test's own.
    static std::unique_ptr<WaylandPresenter> onSurface(wl_display* display, wl_surface* window);
    ~WaylandPresenter();
    WaylandPresenter(const WaylandPresenter&) = delete;
    WaylandPresenter& operator=(const WaylandPresenter&) = delete;

    // `picture` is the whole window, pixel for pixel; `changed` are the window
    // areas that differ from the picture presented last. A picture of a new
    // size (the window was resized) is shown whole, in new buffers.
    void present(const Image& picture, std::span<const Rect> changed);

    struct Buffer;
    struct Pool;

private:
    WaylandPresenter(wl_display* display, wl_surface* window, Uint32 window_id);
    static int watch(void* presenter, SDL_Event* event);
    static void announced(void* presenter, wl_registry* registry, std::uint32_t name, const char* interface,
                          std::uint32_t version);
    Buffer* freeBuffer(int wait_ms);
    void retire();
    void release();

    wl_display* display_ = nullptr;
    wl_surface* window_ = nullptr;  // SDL's
    wl_event_queue* queue_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_shm* shm_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_subcompositor* subcompositor_ = nullptr;
    wl_surface* own_ = nullptr;  // ours over SDL's, when the compositor has sub-surfaces
    wl_subsurface* subsurface_ = nullptr;
    wl_surface* surface_ = nullptr;  // where the buffers go: ours, else SDL's
    Uint32 window_id_ = 0;
    // Something happened to the window, after which libdecor may have redrawn
    // the title bar: that shows only with SDL's surface's next commit.
    bool window_changed_ = false;
    std::unique_ptr<Pool> pool_;
    std::vector<std::unique_ptr<Pool>> retired_;  // of an old size, kept until the compositor lets go
    std::vector<Rect> undamaged_;                 // changes not yet told to the compositor
    std::vector<Rect> frame_;                     // this frame's, clipped; kept to allocate nothing
};

}  // namespace ferundo
