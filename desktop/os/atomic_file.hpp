#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ferundo {

// Writes `bytes` to `path` whole or not at all: into a temporary file beside
// it, flushed to the disk, then renamed over it, so that a crash or a kill at
// any moment leaves the old file or the new one, and a failed write leaves
// no temporary file. Makes the folders on the way unless told not to.
// Throws Failure ("cannot write PATH: why", in the same words on every
// platform for the errors a file meets, a full disk "No space left on device").
void saveFileWhole(const std::filesystem::path& path, std::string_view bytes, bool make_folders = true);

// `text` with this platform's line ends: CRLF on Windows, where the files the
// programs write are the player's to open in any editor; as it is elsewhere.
// A line already ended by CRLF keeps its one CR. Every build reads either.
std::string platformLineEnds(std::string_view text);

// Fails as saveFileWhole(path, ..., false) would where its temporary file
// cannot be made, writing nothing at `path`. Throws Failure.
void checkWritable(const std::filesystem::path& path);

// A file's bytes, or nothing when there is no such file. Throws Failure when
// it is there but cannot be read.
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

// A path's name in UTF-8 on every platform: as messages show it, and as
// SDL and the programs' own file names take it.
std::string utf8Name(const std::filesystem::path& path);

#ifdef _WIN32
// A Windows error code (GetLastError) in the words the C library of the other
// builds has for it: "No space left on device" for a full disk.
std::string windowsErrorText(unsigned long error);
#else
// Writes all of `size` bytes to `fd`, through short writes and signals;
// false, errno saying why, when it cannot.
bool writeAll(int fd, const void* data, std::size_t size);
#endif

// Moves a file that will not do out of the way, to `path` + ".bad" (or
// ".bad-2" and on, keeping older ones). Returns the new name. Throws Failure.
std::filesystem::path setAside(const std::filesystem::path& path);

}  // namespace ferundo
