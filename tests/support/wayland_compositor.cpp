/*
 * A small Wayland compositor that runs on its own thread and talks to a single client over a
 * socket pair. Requests fill a Surface's pending state; a commit logs it, swaps the buffers and
 * copies the pixels into images that the test reads through the public calls. One mutex in State
 * guards it all: the thread holds it while dispatching, the test's calls while they read or send.
 * The images are copies, so they outlive the client's buffers.
 */
#include "tests/support/wayland_compositor.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <wayland-server.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace ferundo::testing {

namespace {
// A surface's state as Wayland splits it: attach and damage gather here and take effect together
// at the commit.
struct Surface {
    TestCompositor::State* state = nullptr;
    int number = 0;
    wl_resource* pending = nullptr;
    // Tells a commit without an attach, which keeps the current buffer, from one that attached
    // null, which removes it.
    bool attached = false;
    std::vector<Rect> damage;
    wl_resource* current = nullptr;
    // Built up from the damaged parts alone, so a change the client did not report stays out of it
    // and shows up as a difference from `whole`.
    std::optional<Image> shown;
    std::optional<Image> whole;  // the buffer of the last commit, all of it
};

struct BufferWatch {
    wl_listener listener;  // first: the listener's address is the watch's
    TestCompositor::State* state;
};
}  // namespace

// Every request is handled on the compositor's thread with `mutex` held; the
// test's calls take it too, so libwayland-server is only ever used by one
// thread at a time.
struct TestCompositor::State {
    mutable std::mutex mutex;
    wl_display* display = nullptr;
    int client_fd = -1;
    bool holding = false;
    std::vector<std::unique_ptr<Surface>> surfaces;
    // Buffers replaced while `holding` was on, whose release the client still waits for.
    std::vector<wl_resource*> held;
    std::vector<Commit> commits;
    // Kept until State goes: libwayland links the listeners by address, so a watch must not move
    // or die before its buffer does.
    std::vector<std::unique_ptr<BufferWatch>> watches;
    // Atomic because the loop in run() reads it without the mutex.
    std::atomic<bool> stop{false};
    std::thread thread;

    // A buffer the client destroyed is nobody's any more.
    void forget(wl_resource* buffer) {
        std::erase(held, buffer);
        for (auto& s : surfaces) {
            if (s->current == buffer) s->current = nullptr;
            if (s->pending == buffer) s->pending = nullptr;
        }
    }

    void watch(wl_resource* buffer) {
        // Without captures this converts to the same function pointer on each call, which is how
        // the lookup below recognises a buffer already watched. A client attaches the same few
        // buffers again and again, and each attach would otherwise add a listener.
        const wl_notify_func_t gone = [](wl_listener* listener, void* data) {
            reinterpret_cast<BufferWatch*>(listener)->state->forget(static_cast<wl_resource*>(data));
        };
        if (wl_resource_get_destroy_listener(buffer, gone) != nullptr) return;
        auto& w = watches.emplace_back(std::make_unique<BufferWatch>());
        w->listener.notify = gone;
        w->state = this;
        wl_resource_add_destroy_listener(buffer, &w->listener);
    }

    // Applies the pending state in order: log it while the damage is still there, swap buffers,
    // copy pixels, then clear for the next commit.
    void commit(Surface& s) {
        commits.push_back({s.number, s.attached, s.damage});
        if (s.attached) {
            wl_resource* old = s.current;
            s.current = s.pending;
            // A buffer attached again over itself is still in use, so it gets no release.
            if (old != nullptr && old != s.current) {
                if (holding) {
                    held.push_back(old);
                } else {
                    wl_buffer_send_release(old);
                }
            }
        }
        // `current` is null after a null attach or once the client destroyed the buffer; both
        // images then keep their last picture.
        if (wl_shm_buffer* shm = s.current ? wl_shm_buffer_get(s.current) : nullptr) {
            const int width = wl_shm_buffer_get_width(shm), height = wl_shm_buffer_get_height(shm);
            if (!s.shown || s.shown->width() != width || s.shown->height() != height) s.shown.emplace(width, height);
            // Between begin and end libwayland catches the fault that reading would raise if the
            // client had shrunk its shared memory.
            wl_shm_buffer_begin_access(shm);
            const auto* data = static_cast<const std::uint8_t*>(wl_shm_buffer_get_data(shm));
            const std::ptrdiff_t stride = wl_shm_buffer_get_stride(shm);
            for (const Rect& r : s.damage) {
                // Damage may reach past the buffer. With a width of 100, a left of -10 and a right
                // of 40 copy columns 0 to 39; a left of 120 and a right of 150 both become 100 and
                // copy nothing.
                const int left = std::clamp(static_cast<int>(r.x), 0, width);
                const int top = std::clamp(static_cast<int>(r.y), 0, height);
                const int right = std::clamp(static_cast<int>(r.right()), left, width);
                const int bottom = std::clamp(static_cast<int>(r.bottom()), top, height);
                for (int y = top; y < bottom; ++y) {
                    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
                    std::copy(row + left, row + right, s.shown->row(y) + left);
                }
            }
            s.whole.emplace(width, height);
            for (int y = 0; y < height; ++y) {
                const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
                std::copy(row, row + width, s.whole->row(y));
            }
            wl_shm_buffer_end_access(shm);
        }
        s.attached = false;
        s.damage.clear();
    }

    // Waits outside the lock, for at most 5 ms, so that the test's calls get their turn and `stop`
    // is noticed soon. The dispatch has a timeout of 0, so it never sleeps with the mutex held.
    void run() {
        wl_event_loop* loop = wl_display_get_event_loop(display);
        pollfd fd{wl_event_loop_get_fd(loop), POLLIN, 0};
        while (!stop) {
            ::poll(&fd, 1, 5);
            const std::lock_guard lock(mutex);
            wl_event_loop_dispatch(loop, 0);
            wl_display_flush_clients(display);
        }
    }
};

namespace {
using State = TestCompositor::State;

// Only for wl_surface resources: regions and subsurfaces are created with null user data.
Surface& surfaceOf(wl_resource* resource) { return *static_cast<Surface*>(wl_resource_get_user_data(resource)); }

void destroyResource(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }

// Serves both damage and damage_buffer. Buffer scale and transform are ignored here, so surface
// and buffer coordinates are the same.
void damaged(wl_client*, wl_resource* resource, std::int32_t x, std::int32_t y, std::int32_t width,
             std::int32_t height) {
    surfaceOf(resource).damage.push_back({x, y, width, height});
}

// Requests that do nothing still need a handler, as libwayland calls through this table for each
// one that arrives.
const struct wl_region_interface REGION = {
    .destroy = destroyResource,
    .add = [](wl_client*, wl_resource*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {},
    .subtract = [](wl_client*, wl_resource*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {},
};

const struct wl_surface_interface SURFACE = {
    .destroy = destroyResource,
    .attach =
        [](wl_client*, wl_resource* resource, wl_resource* buffer, std::int32_t, std::int32_t) {
            Surface& s = surfaceOf(resource);
            // The watch comes before the pointer is stored, so a buffer destroyed between attach
            // and commit is cleared from `pending`.
            if (buffer != nullptr) s.state->watch(buffer);
            s.pending = buffer;
            s.attached = true;
        },
    .damage = damaged,
    .frame = [](wl_client* client, wl_resource*,
                std::uint32_t id) { wl_resource_create(client, &wl_callback_interface, 1, id); },  // never done
    .set_opaque_region = [](wl_client*, wl_resource*, wl_resource*) {},
    .set_input_region = [](wl_client*, wl_resource*, wl_resource*) {},
    .commit = [](wl_client*, wl_resource* resource) { surfaceOf(resource).state->commit(surfaceOf(resource)); },
    .set_buffer_transform = [](wl_client*, wl_resource*, std::int32_t) {},
    .set_buffer_scale = [](wl_client*, wl_resource*, std::int32_t) {},
    .damage_buffer = damaged,
    .offset = [](wl_client*, wl_resource*, std::int32_t, std::int32_t) {},
};

const struct wl_compositor_interface COMPOSITOR = {
    .create_surface =
        [](wl_client* client, wl_resource* resource, std::uint32_t id) {
            State& state = *static_cast<State*>(wl_resource_get_user_data(resource));
            // Surfaces are numbered from 0 in order of creation and never erased, so a number
            // stays a valid index even after the client destroys its surface. Each lives on the
            // heap, which keeps the pointer given to libwayland valid while the vector grows.
            auto& s = state.surfaces.emplace_back(std::make_unique<Surface>());
            s->state = &state;
            s->number = static_cast<int>(state.surfaces.size()) - 1;
            wl_resource* surface =
                wl_resource_create(client, &wl_surface_interface, wl_resource_get_version(resource), id);
            wl_resource_set_implementation(surface, &SURFACE, s.get(), nullptr);
        },
    .create_region =
        [](wl_client* client, wl_resource*, std::uint32_t id) {
            wl_resource* region = wl_resource_create(client, &wl_region_interface, 1, id);
            wl_resource_set_implementation(region, &REGION, nullptr, nullptr);
        },
};

const struct wl_subsurface_interface SUBSURFACE = {
    .destroy = destroyResource,
    .set_position = [](wl_client*, wl_resource*, std::int32_t, std::int32_t) {},
    .place_above = [](wl_client*, wl_resource*, wl_resource*) {},
    .place_below = [](wl_client*, wl_resource*, wl_resource*) {},
    .set_sync = [](wl_client*, wl_resource*) {},
    .set_desync = [](wl_client*, wl_resource*) {},
};

// Parent and position are dropped, and a subsurface's commit applies at once like any other
// surface's.
const struct wl_subcompositor_interface SUBCOMPOSITOR = {
    .destroy = destroyResource,
    .get_subsurface =
        [](wl_client* client, wl_resource*, std::uint32_t id, wl_resource*, wl_resource*) {
            wl_resource* sub = wl_resource_create(client, &wl_subsurface_interface, 1, id);
            wl_resource_set_implementation(sub, &SUBSURFACE, nullptr, nullptr);
        },
};
}  // namespace

// The thread starts last, so the setup needs no lock. Version 4 of wl_compositor is the first
// whose surfaces take damage_buffer.
TestCompositor::TestCompositor(bool subsurfaces) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.display = wl_display_create();
    if (s.display == nullptr || wl_display_init_shm(s.display) != 0) throw std::runtime_error("no Wayland display");
    wl_global_create(s.display, &wl_compositor_interface, 4, &s,
                     [](wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
                         wl_resource* r =
                             wl_resource_create(client, &wl_compositor_interface, static_cast<int>(version), id);
                         wl_resource_set_implementation(r, &COMPOSITOR, data, nullptr);
                     });
    // Left out, the global is not announced, and the client meets a compositor without
    // subsurfaces.
    if (subsurfaces) {
        wl_global_create(s.display, &wl_subcompositor_interface, 1, &s,
                         [](wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
                             wl_resource* r =
                                 wl_resource_create(client, &wl_subcompositor_interface, static_cast<int>(version), id);
                             wl_resource_set_implementation(r, &SUBCOMPOSITOR, data, nullptr);
                         });
    }
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("no socket pair");
    // The client object takes over fds[0]; fds[1] is the test's end, handed out by clientFd().
    wl_client_create(s.display, fds[0]);
    s.client_fd = fds[1];
    s.thread = std::thread([&s] { s.run(); });
}

// Once the thread is joined no lock is needed. Destroying the clients destroys their buffers,
// which calls forget(), so this has to happen while State is alive.
TestCompositor::~TestCompositor() {
    state_->stop = true;
    state_->thread.join();
    wl_display_destroy_clients(state_->display);
    wl_display_destroy(state_->display);
}

int TestCompositor::clientFd() const { return state_->client_fd; }

std::vector<TestCompositor::Commit> TestCompositor::commits() const {
    const std::lock_guard lock(state_->mutex);
    return state_->commits;
}

// An unknown number throws std::out_of_range; a surface with no picture yet gives a 0 by 0 image.
Image TestCompositor::shown(int surface) const {
    const std::lock_guard lock(state_->mutex);
    const auto& s = state_->surfaces.at(static_cast<std::size_t>(surface));
    return s->shown ? s->shown->clone() : Image(0, 0);
}

Image TestCompositor::buffer(int surface) const {
    const std::lock_guard lock(state_->mutex);
    const auto& s = state_->surfaces.at(static_cast<std::size_t>(surface));
    return s->whole ? s->whole->clone() : Image(0, 0);
}

// Turning this off affects later commits only; buffers already held wait for letGo().
void TestCompositor::hold(bool on) {
    const std::lock_guard lock(state_->mutex);
    state_->holding = on;
}

int TestCompositor::letGo() {
    const std::lock_guard lock(state_->mutex);
    const int count = static_cast<int>(state_->held.size());
    for (wl_resource* buffer : state_->held) wl_buffer_send_release(buffer);
    state_->held.clear();
    // Sends the releases now, without waiting for the thread's next turn.
    wl_display_flush_clients(state_->display);
    return count;
}

}  // namespace ferundo::testing
