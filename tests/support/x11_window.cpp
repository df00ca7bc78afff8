// Xlib's macros clash with GoogleTest's names, so Xlib lives alone here.
#include "tests/support/x11_window.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstddef>
#include <cstring>

namespace ferundo::testing {

// Two separate helpers, each opening its own connection to the named display and closing it before
// returning, so no state passes between calls. One posts a close request to a window; the other
// copies the window's pixels into an Image, with 1 x 1 standing for every failure.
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
    XCloseDisplay(x);
    return sent;
}

Image windowPicture(const std::string& display, unsigned long window) {
    Display* x = XOpenDisplay(display.c_str());
    if (x == nullptr) return Image(1, 1);
    Image picture(1, 1);
    // A window gone or not yet mapped makes an X error, which must not end the test.
    XErrorHandler before = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XWindowAttributes attributes{};
    // Asking a window that is not viewable for its image is an X error, so the map state is
    // checked first.
    if (XGetWindowAttributes(x, window, &attributes) != 0 && attributes.map_state == IsViewable) {
        XImage* got = XGetImage(x, window, 0, 0, static_cast<unsigned>(attributes.width),
                                static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        // Xvfb's 24-bit screens hold 0x00RRGGBB, the game's own pixel.
        if (got != nullptr && got->bits_per_pixel == 32 && got->byte_order == LSBFirst && got->red_mask == 0xFF0000 &&
            got->green_mask == 0xFF00 && got->blue_mask == 0xFF) {
            picture = Image(got->width, got->height);
            for (int r = 0; r < got->height; ++r) {
                // Row by row, because bytes_per_line may hold padding beyond the four bytes a
                // pixel.
                std::memcpy(picture.row(r), got->data + static_cast<std::ptrdiff_t>(r) * got->bytes_per_line,
                            static_cast<std::size_t>(got->width) * 4);
                // Clears the unused top byte, so 0xFF00FF00 becomes 0x0000FF00 and compares equal
                // to the game's pixel.
                for (int c = 0; c < got->width; ++c) picture.row(r)[c] &= 0xFFFFFF;
            }
        }
        if (got != nullptr) XDestroyImage(got);
    }
    // Waits for the server to handle all requests, so late errors still meet the silent handler
    // and not the restored one.
    XSync(x, False);
    XSetErrorHandler(before);
    XCloseDisplay(x);
    return picture;
}

}  // namespace ferundo::testing
