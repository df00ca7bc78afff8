// The Wayland presenter against a compositor of the test's own that shows
// only what each commit damages, and that can keep both buffers.
#include <gtest/gtest.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "desktop/os/wayland_present.hpp"
#include "tests/support/wayland_compositor.hpp"

namespace ferundo {
namespace {

using testing::TestCompositor;

// The client's end: a connection, its compositor and the window's surface,
// as SDL would hold them.
class Client {
public:
    explicit Client(const TestCompositor& compositor) : display_(wl_display_connect_to_fd(compositor.clientFd())) {
        registry_ = wl_display_get_registry(display_);
        static const wl_registry_listener listener = {
            [](void* self, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
                if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
                    static_cast<Client*>(self)->compositor_ =
                        static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
                }
            },
            [](void*, wl_registry*, std::uint32_t) {}};
        wl_registry_add_listener(registry_, &listener, this);
        wl_display_roundtrip(display_);
        window_ = wl_compositor_create_surface(compositor_);
    }
    ~Client() {
        wl_surface_destroy(window_);
        wl_compositor_destroy(compositor_);
        wl_registry_destroy(registry_);
        wl_display_disconnect(display_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    wl_display* display() const { return display_; }
    wl_surface* window() const { return window_; }
    // Once this returns, the compositor has handled every request made before.
    void sync() const { ASSERT_GE(wl_display_roundtrip(display_), 0); }

private:
    wl_display* display_;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_surface* window_ = nullptr;
};

bool same(const Image& a, const Image& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y) {
        if (!std::equal(a.row(y), a.row(y) + a.width(), b.row(y))) return false;
    }
    return true;
}

bool covers(const std::vector<Rect>& damage, const Rect& area) {
    for (Coord y = area.y; y < area.bottom(); ++y) {
        for (Coord x = area.x; x < area.right(); ++x) {
            const bool in = std::any_of(damage.begin(), damage.end(), [&](const Rect& r) {
                return x >= r.x && x < r.right() && y >= r.y && y < r.bottom();
            });
            if (!in) return false;
        }
    }
    return true;
}

// Frames put off while the compositor holds both buffers reach it with the
// next commit: their changes in its damage and in the buffer it is given.
TEST(WaylandPresenter, FramesPutOffWhileBothBuffersAreHeldShowWithTheNextCommit) {
    for (const bool subsurfaces : {true, false}) {
        SCOPED_TRACE(subsurfaces ? "on a sub-surface" : "on the window's surface");
        TestCompositor compositor(subsurfaces);
        Client client(compositor);
        const auto presenter = WaylandPresenter::onSurface(client.display(), client.window());
        ASSERT_TRUE(presenter);
        const int buffers_on = subsurfaces ? 1 : 0;  // the presenter's own surface, or the window's

        Image picture(40, 30);
        picture.fill(Color{10, 20, 30});
        const auto present = [&](const Rect& change, Color color) {
            picture.fill(color, change);
            const Rect changed[] = {change};
            presenter->present(picture, changed);
            client.sync();
        };
        // What the compositor shows, and what it would show repainting it all.
        const auto shows = [&](const Image& expected) {
            return same(compositor.shown(buffers_on), expected) && same(compositor.buffer(buffers_on), expected);
        };
        const auto commitsOn = [&] {
            std::vector<TestCompositor::Commit> on;
            for (const auto& c : compositor.commits()) {
                if (c.surface == buffers_on && c.attached) on.push_back(c);
            }
            return on;
        };

        present({0, 0, 40, 30}, Color{10, 20, 30});
        present({1, 1, 5, 5}, Color{200, 0, 0});
        EXPECT_TRUE(shows(picture));

        compositor.hold(true);
        present({30, 2, 6, 4}, Color{0, 200, 0});  // takes the buffer let go of; both are held now
        const std::size_t before = commitsOn().size();
        const Rect put_off[] = {{3, 20, 7, 6}, {20, 10, 4, 12}};
        present(put_off[0], Color{0, 0, 200});
        present(put_off[1], Color{250, 250, 0});
        EXPECT_EQ(commitsOn().size(), before) << "a frame went to a buffer the compositor holds";

        EXPECT_EQ(compositor.letGo(), 1);
        const Rect last{35, 25, 5, 5};
        present(last, Color{0, 250, 250});
        const auto after = commitsOn();
        ASSERT_EQ(after.size(), before + 1);
        for (const Rect& r : put_off) {
            EXPECT_TRUE(covers(after.back().damage, r)) << "a change put off is not in the damage";
        }
        EXPECT_TRUE(covers(after.back().damage, last));
        EXPECT_TRUE(shows(picture)) << "the compositor shows another picture";

        // And on, while the compositor keeps holding the one it was just given.
        EXPECT_EQ(compositor.letGo(), 1);
        present({0, 0, 2, 30}, Color{9, 9, 9});
        EXPECT_TRUE(shows(picture));
        compositor.hold(false);
        EXPECT_EQ(compositor.letGo(), 1);
        present({10, 10, 10, 10}, Color{99, 1, 1});
        present({12, 0, 1, 30}, Color{1, 99, 1});
        EXPECT_TRUE(shows(picture));
    }
}

}  // namespace
}  // namespace ferundo
