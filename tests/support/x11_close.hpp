#pragma once

#include <string>

namespace ferundo::testing {

// Asks a window to close as a window manager does: a WM_DELETE_WINDOW message.
bool sendDeleteWindow(const std::string& display, unsigned long window);

}  // namespace ferundo::testing
