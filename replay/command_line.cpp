#include "replay/command_line.hpp"

#include "replay/console.hpp"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h, which it needs.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <string>
#endif

namespace ferundo::replay {

#ifdef _WIN32
namespace {
std::string utf8Of(const wchar_t* wide) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) return {};
    std::string text(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), bytes, nullptr, nullptr);
    text.pop_back();  // the terminating null
    return text;
}
}  // namespace

CommandLineArguments::CommandLineArguments(int argc, char** argv) {
    // Typed into a console, Ctrl+Z then Enter ends a script, as in text mode only.
    DWORD mode = 0;
    if (GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) == 0) _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    int count = 0;
    if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i) strings_.push_back(utf8Of(wide[i]));
        LocalFree(wide);
    } else {
        strings_.assign(argv, argv + argc);
    }
    // A script dragged onto the program in Explorer: its path alone, in a
    // console of the program's own. The user came to watch the run.
    if (strings_.size() == 2 && !strings_[1].starts_with("-") && ownConsole() &&
        GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0) {
        strings_.insert(strings_.begin() + 1, "--window");
    }
    for (std::string& s : strings_) pointers_.push_back(s.data());
    pointers_.push_back(nullptr);
}

std::filesystem::path pathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::FILE* openFile(const std::string& utf8, const char* mode) {
    const std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(pathOf(utf8).c_str(), wide_mode.c_str());
}
#else
CommandLineArguments::CommandLineArguments(int argc, char** argv) : pointers_(argv, argv + argc) {
    pointers_.push_back(nullptr);
}

// POSIX file names are bytes: whatever the command line held, unchanged.
std::filesystem::path pathOf(const std::string& utf8) { return utf8; }

std::FILE* openFile(const std::string& utf8, const char* mode) { return std::fopen(utf8.c_str(), mode); }
#endif

}  // namespace ferundo::replay
