// first_frame X Y RRGGBB[,RRGGBB...] PROGRAM [ARGS...]
// Starts PROGRAM and prints the milliseconds from exec until a 1000 x 650
// window of it shows one of the colours at (X, Y): its first presented frame.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// Looks only at direct children of the root, and only at viewable ones of the exact size; the
// pixel is read from the first such window and then the next until one matches.
bool shows(Display* x, Window root, int px, int py, const std::vector<unsigned long>& colours) {
    Window parent = 0, unused = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(x, root, &unused, &parent, &children, &count) == 0) return false;
    bool found = false;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(x, children[i], &a) == 0 || a.map_state != IsViewable || a.width != 1000 ||
            a.height != 650) {
            continue;
        }
        if (XImage* image = XGetImage(x, children[i], px, py, 1, 1, AllPlanes, ZPixmap)) {
            // Keeps the low 24 bits, so that anything above them cannot spoil the comparison with
            // RRGGBB.
            const unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
            found = std::find(colours.begin(), colours.end(), pixel) != colours.end();
            XDestroyImage(image);
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

// Xlib's default handler would exit the program; with this one the failed call returns 0 or null,
// which shows() skips.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }  // a window may vanish between calls

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: first_frame X Y RRGGBB[,RRGGBB...] PROGRAM [ARGS...]\n");
        return 2;
    }
    const int px = std::atoi(argv[1]), py = std::atoi(argv[2]);
    std::vector<unsigned long> colours;
    // strtoul moves `p` past the digits and the step skips a comma: "ff0000,00ff00" gives two
    // colours.
    for (char* p = argv[3]; *p != '\0'; p += *p == ',') colours.push_back(std::strtoul(p, &p, 16));
    Display* x = XOpenDisplay(nullptr);
    if (x == nullptr) return 1;
    XSetErrorHandler(ignoreErrors);
    // Started before the spawn, so process start-up is part of the result.
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[4], nullptr, nullptr, argv + 4, environ) != 0) return 1;
    // Stays 1 unless a colour appears within ten seconds.
    int status = 1;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        if (shows(x, DefaultRootWindow(x), px, py, colours)) {
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            std::printf("%.1f\n", took.count());
            status = 0;
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    // The program is ended and reaped whether or not its frame was seen.
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    XCloseDisplay(x);
    return status;
}
