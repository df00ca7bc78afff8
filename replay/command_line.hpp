#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace ferundo::replay {

// The program's arguments as UTF-8 on every platform, and standard streams
// that pass bytes through untouched. Windows hands `main` its arguments in
// the ANSI code page, where a name such as уровень.txt arrives as ?, and
// opens the standard streams in text mode, where \n becomes \r\n and a
// Ctrl-Z byte ends the input: there both come from the wide command line
// and binary streams instead (standard input stays text where it is the
// console). A script dragged onto the program in Explorer is watched in the
// window, as if --window came before it. Elsewhere argv is kept as it is.
class CommandLineArguments {
public:
    CommandLineArguments(int argc, char** argv);
    int count() const { return static_cast<int>(pointers_.size()) - 1; }
    char** values() { return pointers_.data(); }

private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;  // argv-like, ending in a null pointer
};

// A file name from the command line (UTF-8) as the file system's own path,
// wide on Windows.
std::filesystem::path pathOf(const std::string& utf8);

// std::fopen for such a name.
std::FILE* openFile(const std::string& utf8, const char* mode);

}  // namespace ferundo::replay
