// Where there is no Wayland (Windows), no window is ever on it.
#include "desktop/os/wayland_present.hpp"

namespace ferundo {

struct WaylandPresenter::Pool {};

std::unique_ptr<WaylandPresenter> WaylandPresenter::attach(SDL_Window*) { return nullptr; }
std::unique_ptr<WaylandPresenter> WaylandPresenter::onSurface(wl_display*, wl_surface*) { return nullptr; }

WaylandPresenter::~WaylandPresenter() = default;

void WaylandPresenter::present(const Image&, std::span<const Rect>) {}

}  // namespace ferundo
