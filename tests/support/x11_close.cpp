// Xlib's macros clash with GoogleTest's names, so Xlib lives alone here.
#include "tests/support/x11_close.hpp"

#include <X11/Xlib.h>

namespace ferundo::testing {

// Makes a connection just for this call, sends the one client message over it and closes it again.
// False means the display did not open or the send failed; true does not say that the window has
// closed.
bool sendDeleteWindow(const std::string& display, unsigned long window) {
    Display* x = XOpenDisplay(display.c_str());
    if (x == nullptr) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(x, window, False, NoEventMask, &event) != 0;
    // Closing also flushes the queued event.
    XCloseDisplay(x);
    return sent;
}

}  // namespace ferundo::testing
