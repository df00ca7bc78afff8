#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ferundo {

// Writes `bytes` to `path` whole or not at all: into a temporary file beside
// it, flushed to the disk, then renamed over it, so that a crash or a kill at
// any moment leaves the old file or the new one. Makes the folders on the way.
// Throws Failure.
void saveFileWhole(const std::filesystem::path& path, std::string_view bytes);

// A file's bytes, or nothing when there is no such file. Throws Failure when
// it is there but cannot be read.
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

// A path as a message shows it: its UTF-8 bytes on every platform.
std::string shownPath(const std::filesystem::path& path);

// Moves a file that will not do out of the way, to `path` + ".bad" (or
// ".bad-2" and on, keeping older ones). Returns the new name. Throws Failure.
std::filesystem::path setAside(const std::filesystem::path& path);

}  // namespace ferundo
