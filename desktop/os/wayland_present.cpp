#include "desktop/os/wayland_present.hpp"

#include <SDL_syswm.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "core/failure.hpp"

namespace ferundo {

namespace {
// Beyond this many areas a buffer's stale list is cheaper copied whole.
constexpr std::size_t MAX_STALE = 64;
// A compositor normally lets go of a buffer as soon as the other one comes;
// one that holds both longer (a hidden window) gets the frame later instead.
constexpr int RELEASE_WAIT_MS = 100;

// `r` clipped to a width × height picture.
Rect clipped(const Rect& r, int width, int height) {
    const Coord left = std::max<Coord>(r.x, 0), top = std::max<Coord>(r.y, 0);
    const Coord right = std::min<Coord>(r.right(), width), bottom = std::min<Coord>(r.bottom(), height);
    if (right <= left || bottom <= top) return {};
    return {left, top, static_cast<int>(right - left), static_cast<int>(bottom - top)};
}
}  // namespace

struct WaylandPresenter::Buffer {
    wl_buffer* buffer = nullptr;
    std::uint32_t* pixels = nullptr;
    bool busy = false;  // held by the compositor until it releases it
    // What changed in the window since this buffer last got the picture.
    std::vector<Rect> stale;
    bool all_stale = true;

    void becameStale(std::span<const Rect> areas) {
        if (all_stale) return;
        stale.insert(stale.end(), areas.begin(), areas.end());
        if (stale.size() > MAX_STALE) {
            stale.clear();
            all_stale = true;
        }
    }
};

namespace {
const wl_buffer_listener BUFFER_LISTENER = {
    [](void* data, wl_buffer*) { static_cast<WaylandPresenter::Buffer*>(data)->busy = false; },
};
}  // namespace

// Two buffers of one size in one shared-memory file, and a third for SDL's
// surface under ours when there is one.
struct WaylandPresenter::Pool {
    int width = 0;
    int height = 0;
    int count = 0;
    std::size_t bytes = 0;
    void* memory = MAP_FAILED;
    wl_shm_pool* pool = nullptr;
    Buffer buffers[3];
    bool window_given = false;  // the third is on SDL's surface

    Pool(wl_shm* shm, int width_, int height_, int count_) : width(width_), height(height_), count(count_) {
        const std::size_t stride = static_cast<std::size_t>(width) * 4;
        const std::size_t one = stride * static_cast<std::size_t>(height);
        bytes = static_cast<std::size_t>(count) * one;
        const int fd = ::memfd_create("ferundo-window", MFD_CLOEXEC);
        if (fd < 0) throw Failure("cannot make the window's buffers", std::strerror(errno));
        if (::ftruncate(fd, static_cast<off_t>(bytes)) != 0 ||
            (memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)) == MAP_FAILED) {
            const int error = errno;
            ::close(fd);
            throw Failure("cannot make the window's buffers", std::strerror(error));
        }
        // The compositor maps the file through its own copy of the descriptor.
        pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(bytes));
        ::close(fd);
        for (int i = 0; i < count; ++i) {
            Buffer& b = buffers[i];
            b.pixels =
                reinterpret_cast<std::uint32_t*>(static_cast<std::byte*>(memory) + static_cast<std::size_t>(i) * one);
            b.buffer =
                wl_shm_pool_create_buffer(pool, static_cast<std::int32_t>(static_cast<std::size_t>(i) * one), width,
                                          height, static_cast<std::int32_t>(stride), WL_SHM_FORMAT_XRGB8888);
            wl_buffer_add_listener(b.buffer, &BUFFER_LISTENER, &b);
        }
    }
    ~Pool() {
        for (Buffer& b : buffers) {
            if (b.buffer) wl_buffer_destroy(b.buffer);
        }
        if (pool) wl_shm_pool_destroy(pool);
        if (memory != MAP_FAILED) ::munmap(memory, bytes);
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    bool busy() const { return buffers[0].busy || buffers[1].busy || buffers[2].busy; }
};

void WaylandPresenter::announced(void* presenter, wl_registry* registry, std::uint32_t name, const char* interface,
                                 std::uint32_t version) {
    auto& p = *static_cast<WaylandPresenter*>(presenter);
    const auto is = [&](const wl_interface& i) { return std::strcmp(interface, i.name) == 0; };
    if (p.shm_ == nullptr && is(wl_shm_interface)) {
        p.shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (p.compositor_ == nullptr && is(wl_compositor_interface)) {
        p.compositor_ = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, std::min<std::uint32_t>(version, 4)));
    } else if (p.subcompositor_ == nullptr && is(wl_subcompositor_interface)) {
        p.subcompositor_ =
            static_cast<wl_subcompositor*>(wl_registry_bind(registry, name, &wl_subcompositor_interface, 1));
    }
}

namespace {
void damage(wl_surface* surface, const Rect& r) {
    // Before version 4 a surface takes damage only in its own coordinates,
    // which are the buffer's at SDL's scale of 1.
    const auto x = static_cast<std::int32_t>(r.x), y = static_cast<std::int32_t>(r.y);
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(surface)) >= 4) {
        wl_surface_damage_buffer(surface, x, y, r.width, r.height);
    } else {
        wl_surface_damage(surface, x, y, r.width, r.height);
    }
}
}  // namespace

std::unique_ptr<WaylandPresenter> WaylandPresenter::attach(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) {
        SDL_ClearError();  // drivers without one say so, and that is no failure here
        return nullptr;
    }
    if (info.subsystem != SDL_SYSWM_WAYLAND) return nullptr;
    return std::unique_ptr<WaylandPresenter>(
        new WaylandPresenter(info.info.wl.display, info.info.wl.surface, SDL_GetWindowID(window)));
}

std::unique_ptr<WaylandPresenter> WaylandPresenter::onSurface(wl_display* display, wl_surface* window) {
    return std::unique_ptr<WaylandPresenter>(new WaylandPresenter(display, window, 0));  // no SDL window has id 0
}

int WaylandPresenter::watch(void* presenter, SDL_Event* event) {
    auto& p = *static_cast<WaylandPresenter*>(presenter);
    // Window events come from the video driver, on the thread that presents.
    if (event->type == SDL_WINDOWEVENT && event->window.windowID == p.window_id_) p.window_changed_ = true;
    return 0;
}

WaylandPresenter::WaylandPresenter(wl_display* display, wl_surface* window, Uint32 window_id)
    : display_(display), window_(window), surface_(window), window_id_(window_id) {
    // Our events on a queue of our own, so SDL's dispatching and ours never
    // run each other's handlers.
    queue_ = wl_display_create_queue(display_);
    auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(display_));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue_);
    registry_ = wl_display_get_registry(wrapped);
    wl_proxy_wrapper_destroy(wrapped);
    static const wl_registry_listener listener = {announced, [](void*, wl_registry*, std::uint32_t) {}};
    wl_registry_add_listener(registry_, &listener, this);
    if (wl_display_roundtrip_queue(display_, queue_) < 0 || shm_ == nullptr) {
        release();
        throw Failure("cannot present on Wayland", "the compositor offers no shared memory (wl_shm)");
    }
    if (compositor_ != nullptr && subcompositor_ != nullptr) {
        own_ = wl_compositor_create_surface(compositor_);
        subsurface_ = wl_subcompositor_get_subsurface(subcompositor_, own_, window_);
        // Shown as soon as it is committed, not with SDL's surface.
        wl_subsurface_set_desync(subsurface_);
        // Pointer and touch go through to SDL's surface below.
        wl_region* nowhere = wl_compositor_create_region(compositor_);
        wl_surface_set_input_region(own_, nowhere);
        wl_region_destroy(nowhere);
        surface_ = own_;
        // libdecor draws the title bar on sub-surfaces of SDL's that show
        // only with its next commit: after a change of focus or state, or
        // an expose, which is how it asks for one.
        SDL_AddEventWatch(watch, this);
    }
}

WaylandPresenter::~WaylandPresenter() { release(); }

// Everything on our queue goes before the queue does.
void WaylandPresenter::release() {
    if (own_) SDL_DelEventWatch(watch, this);
    if (subsurface_) wl_subsurface_destroy(subsurface_);
    if (own_) wl_surface_destroy(own_);
    retired_.clear();
    pool_.reset();
    if (subcompositor_) wl_subcompositor_destroy(subcompositor_);
    if (compositor_) wl_compositor_destroy(compositor_);
    if (shm_) wl_shm_destroy(shm_);
    if (registry_) wl_registry_destroy(registry_);
    if (queue_) wl_event_queue_destroy(queue_);
    subsurface_ = nullptr;
    own_ = nullptr;
    surface_ = window_;
    subcompositor_ = nullptr;
    compositor_ = nullptr;
    shm_ = nullptr;
    registry_ = nullptr;
    queue_ = nullptr;
}

// A buffer the compositor does not hold, waiting up to `wait_ms` for one.
WaylandPresenter::Buffer* WaylandPresenter::freeBuffer(int wait_ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
        // Releases SDL's reading has already queued for us.
        if (wl_display_dispatch_queue_pending(display_, queue_) < 0) return nullptr;
        for (int i = 0; i < 2; ++i) {
            if (!pool_->buffers[i].busy) return &pool_->buffers[i];
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return nullptr;
        if (wl_display_prepare_read_queue(display_, queue_) != 0) continue;
        wl_display_flush(display_);
        pollfd fd{wl_display_get_fd(display_), POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
            wl_display_cancel_read(display_);
            continue;
        }
        // A lost connection shows as an error here and as SDL's quit event.
        if (wl_display_read_events(display_) != 0) return nullptr;
    }
}

// Old buffers go once the compositor shows none of them.
void WaylandPresenter::retire() {
    std::erase_if(retired_, [](const std::unique_ptr<Pool>& p) { return !p->busy(); });
}

void WaylandPresenter::present(const Image& picture, std::span<const Rect> changed) {
    const int width = picture.width(), height = picture.height();
    if (width <= 0 || height <= 0) return;
    if (!pool_ || pool_->width != width || pool_->height != height) {
        if (pool_) retired_.push_back(std::move(pool_));
        pool_ = std::make_unique<Pool>(shm_, width, height, own_ ? 3 : 2);
        undamaged_.clear();
        undamaged_.push_back(picture.bounds());
    }
    if (window_changed_ && pool_->window_given) {
        wl_surface_commit(window_);
        wl_display_flush(display_);
    }
    window_changed_ = false;
    frame_.clear();
    for (const Rect& r : changed) {
        if (const Rect c = clipped(r, width, height); !c.empty()) frame_.push_back(c);
    }
    undamaged_.insert(undamaged_.end(), frame_.begin(), frame_.end());
    if (undamaged_.empty()) return;
    Buffer* buffer = freeBuffer(RELEASE_WAIT_MS);
    retire();
    if (buffer == nullptr) {
        // Both still shown: the next present carries these changes too.
        for (int i = 0; i < 2; ++i) pool_->buffers[i].becameStale(frame_);
        if (undamaged_.size() > MAX_STALE) undamaged_.assign(1, picture.bounds());
        return;
    }

    const auto copy = [&](const Rect& area, Buffer* into) {
        const Rect c = clipped(area, width, height);
        for (Coord y = c.y; y < c.bottom(); ++y) {
            std::memcpy(into->pixels + y * width + c.x, picture.row(static_cast<int>(y)) + c.x,
                        static_cast<std::size_t>(c.width) * 4);
        }
    };
    if (buffer->all_stale) {
        copy(picture.bounds(), buffer);
    } else {
        // Its stale areas hold the changes of frames that were put off, too.
        for (const Rect& r : buffer->stale) copy(r, buffer);
        for (const Rect& r : frame_) copy(r, buffer);
    }
    buffer->stale.clear();
    buffer->all_stale = false;
    pool_->buffers[buffer == &pool_->buffers[0] ? 1 : 0].becameStale(frame_);

    wl_surface_attach(surface_, buffer->buffer, 0, 0);
    for (const Rect& r : undamaged_) damage(surface_, r);
    wl_surface_commit(surface_);
    buffer->busy = true;
    undamaged_.clear();
    if (own_ && !pool_->window_given) {
        // SDL's surface takes the window's size from its buffer, and maps
        // ours with it.
        Buffer& under = pool_->buffers[2];
        copy(picture.bounds(), &under);
        wl_surface_attach(window_, under.buffer, 0, 0);
        damage(window_, picture.bounds());
        wl_surface_commit(window_);
        under.busy = true;
        pool_->window_given = true;
    }
    wl_display_flush(display_);
}

}  // namespace ferundo
