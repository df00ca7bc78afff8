#include "desktop/os/no_console.hpp"

#include <SDL.h>

#include <string>

#include "game/game.hpp"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h.
#include <fcntl.h>
#include <io.h>
#endif

namespace ferundo {

namespace {
void showBox(std::string text, Uint32 kind) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    SDL_ShowSimpleMessageBox(kind, WINDOW_CAPTION, text.c_str(), nullptr);
}
}  // namespace

#ifdef _WIN32
bool withoutConsole() {
    // As the program started: once standard error is a pipe to the boxes, it has one.
    static const bool none = [] {
        const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
        return error == nullptr || error == INVALID_HANDLE_VALUE;
    }();
    return none;
}

StandardErrorShown::StandardErrorShown() {
    if (!withoutConsole()) return;
    HANDLE read = nullptr, write = nullptr;
    if (CreatePipe(&read, &write, nullptr, 0) == 0) return;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(write), _O_TEXT | _O_WRONLY);
    if (fd < 0 || _dup2(fd, 2) != 0) {
        if (fd >= 0) _close(fd);
        CloseHandle(read);
        return;
    }
    _close(fd);
#ifndef _UCRT
    // Started without streams, msvcrt's stderr names no descriptor at all
    // (and freopen refuses it): it writes to 2, the pipe, from now on.
    if (_fileno(stderr) < 0) stderr->_file = 2;
#endif
    reader_ = std::thread([this, read] {
        char block[4096];
        for (DWORD got = 0; ReadFile(read, block, sizeof block, &got, nullptr) != 0 && got > 0;) {
            const std::lock_guard<std::mutex> lock(mutex_);
            said_.append(block, got);
        }
        CloseHandle(read);
    });
}

void StandardErrorShown::show() {
    std::string text;
    {
        // Whole lines only: the C runtime may write a line and its end apart.
        const std::lock_guard<std::mutex> lock(mutex_);
        const std::size_t end = said_.rfind('\n');
        if (end == std::string::npos) return;
        text = said_.substr(0, end + 1);
        said_.erase(0, end + 1);
    }
    if (text.find_first_not_of(" \r\n") != std::string::npos) showBox(std::move(text), SDL_MESSAGEBOX_WARNING);
}

StandardErrorShown::~StandardErrorShown() {
    if (!reader_.joinable()) return;
    std::fflush(stderr);
    _close(2);  // the pipe's only writer: the reader sees its end
    reader_.join();
    said_ += '\n';  // a last line without its end
    show();
}
#else
bool withoutConsole() { return false; }
StandardErrorShown::StandardErrorShown() = default;
StandardErrorShown::~StandardErrorShown() = default;
void StandardErrorShown::show() {}
#endif

void tellPlayer(const std::string& text, bool error, std::FILE* stream) {
    if (withoutConsole()) {
        showBox(text, error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION);
        return;
    }
    std::fputs(text.c_str(), stream);
    std::fflush(stream);
}

}  // namespace ferundo
