/*
 * Finds out whether an X11 window manager lists fullscreen among its features, by searching the
 * root window's _NET_SUPPORTED property. Builds without X11 and windows on other video drivers get
 * true unasked.
 */
#include "desktop/os/fullscreen_grant.hpp"

// Xlib's macros (None, Success, Bool...) stay in this file.
#if defined(FERUNDO_X11) && defined(SDL_VIDEO_DRIVER_X11)
#define FERUNDO_ASK_X11
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#endif

namespace ferundo {

bool grantsFullscreen([[maybe_unused]] SDL_Window* window) {
#ifdef FERUNDO_ASK_X11
    SDL_SysWMinfo info;
    // SDL reads the version from the struct and fails the call when it is not set.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return true;
    Display* display = info.info.x11.display;
    const Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
    const Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool granted = false;
    if (XGetWindowProperty(display, DefaultRootWindow(display), supported, 0, 4096, False, XA_ATOM, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr && format == 32) {
        // Xlib returns items of format 32 as C longs, 8 bytes each on 64-bit Linux, which matches
        // Atom.
        const Atom* atoms = reinterpret_cast<const Atom*>(data);
        granted = std::find(atoms, atoms + count, fullscreen) != atoms + count;
    }
    if (data != nullptr) XFree(data);
    return granted;
#else
    return true;
#endif
}

}  // namespace ferundo
