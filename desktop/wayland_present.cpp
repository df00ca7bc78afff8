#include "desktop/wayland_present.hpp"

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

// Two buffers of one size in one shared-memory file.
struct WaylandPresenter::Pool {
    int width = 0;
    int height = 0;
    std::size_t bytes = 0;
    void* memory = MAP_FAILED;
    wl_shm_pool* pool = nullptr;
    Buffer buffers[2];

    Pool(wl_shm* shm, int width_, int height_) : width(width_), height(height_) {
        const std::size_t stride = static_cast<std::size_t>(width) * 4;
        const std::size_t one = stride * static_cast<std::size_t>(height);
        bytes = 2 * one;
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
        for (int i = 0; i < 2; ++i) {
            Buffer& b = buffers[i];
            b.pixels = reinterpret_cast<std::uint32_t*>(static_cast<std::byte*>(memory) + static_cast<std::size_t>(i) * one);
            b.buffer = wl_shm_pool_create_buffer(pool, static_cast<std::int32_t>(static_cast<std::size_t>(i) * one), width,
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

    bool busy() const { return buffers[0].busy || buffers[1].busy; }
};

namespace {
void announced(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    auto** shm = static_cast<wl_shm**>(data);
    if (*shm == nullptr && std::strcmp(interface, wl_shm_interface.name) == 0) {
        *shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    }
}
const wl_registry_listener REGISTRY_LISTENER = {announced, [](void*, wl_registry*, std::uint32_t) {}};
}  // namespace

std::unique_ptr<WaylandPresenter> WaylandPresenter::attach(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) {
        SDL_ClearError();  // drivers without one say so, and that is no failure here
        return nullptr;
    }
    if (info.subsystem != SDL_SYSWM_WAYLAND) return nullptr;
    return std::unique_ptr<WaylandPresenter>(new WaylandPresenter(info.info.wl.display, info.info.wl.surface));
}

WaylandPresenter::WaylandPresenter(wl_display* display, wl_surface* surface) : display_(display), surface_(surface) {
    // Our events on a queue of our own, so SDL's dispatching and ours never
    // run each other's handlers.
    queue_ = wl_display_create_queue(display_);
    auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(display_));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue_);
    registry_ = wl_display_get_registry(wrapped);
    wl_proxy_wrapper_destroy(wrapped);
    wl_registry_add_listener(registry_, &REGISTRY_LISTENER, &shm_);
    if (wl_display_roundtrip_queue(display_, queue_) < 0 || shm_ == nullptr) {
        release();
        throw Failure("cannot present on Wayland", "the compositor offers no shared memory (wl_shm)");
    }
}

WaylandPresenter::~WaylandPresenter() { release(); }

// Everything on our queue goes before the queue does.
void WaylandPresenter::release() {
    retired_.clear();
    pool_.reset();
    if (shm_) wl_shm_destroy(shm_);
    if (registry_) wl_registry_destroy(registry_);
    if (queue_) wl_event_queue_destroy(queue_);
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
        for (Buffer& b : pool_->buffers) {
            if (!b.busy) return &b;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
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
        pool_ = std::make_unique<Pool>(shm_, width, height);
        undamaged_.clear();
        undamaged_.push_back(picture.bounds());
    }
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
        for (Buffer& b : pool_->buffers) b.becameStale(frame_);
        if (undamaged_.size() > MAX_STALE) undamaged_.assign(1, picture.bounds());
        return;
    }

    const auto copy = [&](const Rect& area) {
        const Rect c = clipped(area, width, height);
        for (Coord y = c.y; y < c.bottom(); ++y) {
            std::memcpy(buffer->pixels + y * width + c.x, picture.row(static_cast<int>(y)) + c.x,
                        static_cast<std::size_t>(c.width) * 4);
        }
    };
    if (buffer->all_stale) {
        copy(picture.bounds());
    } else {
        // Its stale areas hold the changes of frames that were put off, too.
        for (const Rect& r : buffer->stale) copy(r);
        for (const Rect& r : frame_) copy(r);
    }
    buffer->stale.clear();
    buffer->all_stale = false;
    for (Buffer& other : pool_->buffers) {
        if (&other != buffer) other.becameStale(frame_);
    }

    wl_surface_attach(surface_, buffer->buffer, 0, 0);
    // Before version 4 a surface takes damage only in its own coordinates,
    // which are the buffer's at SDL's scale of 1.
    const bool by_buffer = wl_proxy_get_version(reinterpret_cast<wl_proxy*>(surface_)) >= 4;
    for (const Rect& r : undamaged_) {
        const auto x = static_cast<std::int32_t>(r.x), y = static_cast<std::int32_t>(r.y);
        if (by_buffer) {
            wl_surface_damage_buffer(surface_, x, y, r.width, r.height);
        } else {
            wl_surface_damage(surface_, x, y, r.width, r.height);
        }
    }
    wl_surface_commit(surface_);
    buffer->busy = true;
    undamaged_.clear();
    wl_display_flush(display_);
}

}  // namespace ferundo
