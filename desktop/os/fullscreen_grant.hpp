#pragma once

#include <SDL.h>

namespace ferundo {

// SDL takes every fullscreen request as granted, and on X11 sizes the
// window's picture to the screen even when no window manager acted on it: so
// there the game asks only a window manager that says it grants fullscreen.
// Elsewhere, true.
bool grantsFullscreen(SDL_Window* window);

}  // namespace ferundo
