#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace ferundo {

// Started from Explorer or a shortcut, a window program on Windows has no
// standard streams at all: what the game would say there goes to message
// boxes instead. With a standard error (a console, a redirection, every other
// platform) the text goes there as ever.
bool withoutConsole();

// Says `text` (whole lines) on `stream`, or in a message box without a
// console, with an error's icon or an information's.
void tellPlayer(const std::string& text, bool error, std::FILE* stream = stderr);

// While one lives and there is no console, what the program writes to standard
// error is kept, and shown in a message box by show() (between frames, on the
// thread that runs SDL) and at the end.
class StandardErrorShown {
public:
    StandardErrorShown();
    ~StandardErrorShown();
    StandardErrorShown(const StandardErrorShown&) = delete;
    StandardErrorShown& operator=(const StandardErrorShown&) = delete;

    // Shows in one box what was written since the last; nothing when nothing was.
    void show();

private:
    std::thread reader_;
    std::mutex mutex_;
    std::string said_;
};

}  // namespace ferundo
