#pragma once

#include <memory>
#include <vector>

#include "core/image.hpp"
#include "core/rect.hpp"

namespace ferundo::testing {

// A Wayland compositor of a test's own, on a thread of its own, for one client
// over a socket pair. It shows each surface as a compositor that repaints only
// what it is told is damaged: each commit copies its buffer within the
// commit's damage. It offers shared memory and, if asked, sub-surfaces; and
// it can keep every buffer it is given, as one that is slow to let go does.
class TestCompositor {
public:
    explicit TestCompositor(bool subsurfaces);
    ~TestCompositor();
    TestCompositor(const TestCompositor&) = delete;
    TestCompositor& operator=(const TestCompositor&) = delete;

    // The client's end of the connection, for wl_display_connect_to_fd.
    int clientFd() const;

    struct Commit {
        int surface;  // surfaces are numbered in the order they are made
        bool attached;
        std::vector<Rect> damage;
    };
    std::vector<Commit> commits() const;
    // What surface `n` shows; an empty image before its first buffer.
    Image shown(int surface) const;
    // The whole of the buffer surface `n` was last given: a compositor may
    // repaint any part of a surface from it.
    Image buffer(int surface) const;
    // While holding, a buffer replaced by another stays the compositor's.
    void hold(bool on);
    // Lets go of every buffer held that no surface shows; how many there were.
    int letGo();

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace ferundo::testing
