#include "replay/console.hpp"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h.
#include <conio.h>

#include <cstdio>
#include <iostream>

#include "desktop/os/wine.hpp"
#endif

namespace ferundo::replay {

const char* Console::howToStart() {
    return "No script given. To replay one, drag a script onto ferundo-replay.exe, or run it\n"
           "from a command prompt: ferundo-replay.exe run.txt (--help says more).\n";
}

#ifdef _WIN32
namespace {
// The C runtime writes an unbuffered stream a byte at a time, and a console
// reads no character from half of one: stderr's lines go whole. The buffer
// lasts as long as the program, since a stream's buffer is set once, before
// its first use, and stderr may still be written after the console is done.
char error_buffer[4096];

bool isConsole(DWORD which) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}
}  // namespace

// Wine runs a program from a Unix shell on a console of its own too, one
// whose window is never shown: that one is the shell's terminal.
bool ownConsole() {
    DWORD processes[2];
    if (GetConsoleProcessList(processes, 2) != 1) return false;
    return !underWine() || IsWindowVisible(GetConsoleWindow()) != 0;
}

Console::Console() {
    if (isConsole(STD_OUTPUT_HANDLE) || isConsole(STD_ERROR_HANDLE)) {
        output_code_page_ = GetConsoleOutputCP();
        if (output_code_page_ == CP_UTF8 || SetConsoleOutputCP(CP_UTF8) == 0) output_code_page_ = 0;
    }
    if (isConsole(STD_ERROR_HANDLE)) std::setvbuf(stderr, error_buffer, _IOFBF, sizeof error_buffer);
    own_ = ownConsole() && isConsole(STD_INPUT_HANDLE) && isConsole(STD_ERROR_HANDLE);
}

Console::~Console() {
    std::cout.flush();  // rows before a failure, shown before the console closes
    std::fflush(stdout);
    if (own_) {
        std::fputs("Press any key to close this window.\n", stderr);
        std::fflush(stderr);
        _getch();
    }
    std::fflush(stderr);
    if (output_code_page_ != 0) SetConsoleOutputCP(output_code_page_);
}

bool Console::typedInput() const { return isConsole(STD_INPUT_HANDLE); }
#else
bool ownConsole() { return false; }
Console::Console() = default;
Console::~Console() = default;
bool Console::typedInput() const { return false; }
#endif

}  // namespace ferundo::replay
