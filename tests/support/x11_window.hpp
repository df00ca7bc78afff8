#pragma once

#include <string>

#include "core/image.hpp"

namespace ferundo::testing {

// Asks a window to close as a window manager does: a WM_DELETE_WINDOW message.
bool sendDeleteWindow(const std::string& display, unsigned long window);

// What `window` shows now, read straight from the X server: a few
// milliseconds where a screenshot tool takes a tenth of a second or more,
// so a test can act within a frame or two of what it sees. 1 x 1 when
// there is no picture.
Image windowPicture(const std::string& display, unsigned long window);

}  // namespace ferundo::testing
