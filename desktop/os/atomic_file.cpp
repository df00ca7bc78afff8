/*
 * Replaces files by way of a neighbour named with ".partial": saveFileWhole writes and flushes it,
 * then renames it over the target, while checkWritable only tries whether it can be made. Both go
 * through writeDurably, which reports a failure under the name the caller asked for, not the
 * neighbour's. That neighbour's name is fixed for each path, so two saves of one path must not
 * overlap. The other functions read a file back, move one aside, or shape names, line ends and
 * error texts.
 */
#include "desktop/os/atomic_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include "core/failure.hpp"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace ferundo {

namespace fs = std::filesystem;

std::string utf8Name(const fs::path& path) {
    // u8string yields char8_t, which std::string does not take, so the bytes are copied over
    // unchanged.
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

#ifdef _WIN32
// The C runtime's words for the errors a file meets, as the other builds say
// them; Windows' own for the rest. (A CRT call's errno after a Windows error
// is often only EINVAL.)
std::string windowsErrorText(unsigned long error) {
    // Each case sets a code and the default returns at once, so strerror below never gets this 0.
    int code = 0;
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME: code = ENOENT; break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: code = EACCES; break;
        case ERROR_WRITE_PROTECT: code = EROFS; break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: code = ENOSPC; break;
        case ERROR_FILE_TOO_LARGE: code = EFBIG; break;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: code = EEXIST; break;
        case ERROR_DIRECTORY: code = ENOTDIR; break;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: code = ENOMEM; break;
        case ERROR_FILENAME_EXCED_RANGE: code = ENAMETOOLONG; break;
        default: return std::system_category().message(static_cast<int>(error));
    }
    return std::strerror(code);
}
#endif

namespace {

[[noreturn]] void fail(const fs::path& path, const std::string& why) {
    throw Failure(std::string("cannot write ") + utf8Name(path), why);
}

#ifdef _WIN32
// Writes `file`; a failure names `named`, the file the user asked for.
void writeDurably(const fs::path& file, const fs::path& named, std::string_view bytes) {
    // The share mode 0 keeps others from opening the file while it is written, and CREATE_ALWAYS
    // empties one left from before.
    const HANDLE handle =
        CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) fail(named, windowsErrorText(GetLastError()));
    DWORD written = 0;
    const bool ok = WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size() && FlushFileBuffers(handle);
    // Read before CloseHandle, which may change the last error.
    const DWORD error = GetLastError();
    CloseHandle(handle);
    if (!ok) fail(named, windowsErrorText(error));
}
#else
void writeDurably(const fs::path& file, const fs::path& named, std::string_view bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) fail(named, std::strerror(errno));
    // The bytes must be on the disk before the caller renames the file, or a crash could leave the
    // new name on incomplete contents.
    if (!writeAll(fd, bytes.data(), bytes.size()) || ::fsync(fd) != 0) {
        // Kept because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        fail(named, std::strerror(error));
    }
    // Some file systems report a failed write only on close, so its result counts too.
    if (::close(fd) != 0) fail(named, std::strerror(errno));
}
#endif
}  // namespace

#ifndef _WIN32
bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t put = ::write(fd, bytes, size);
        // A signal came before any byte was written, so the same write is tried again.
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        // If 4 of 10 bytes were taken, the next write starts at the fifth and asks for 6.
        bytes += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}
#endif

void saveFileWhole(const fs::path& path, std::string_view bytes, bool make_folders) {
    std::error_code error;
    if (make_folders && path.has_parent_path()) {
        fs::create_directories(path.parent_path(), error);
        if (error) fail(path, error.message());
    }
    fs::path partial = path;
    // Appends to the file's name without a separator, so "a.ini" becomes "a.ini.partial" in the
    // same folder; a rename could not cross to another file system.
    partial += ".partial";
    try {
        writeDurably(partial, path, bytes);
    } catch (const Failure&) {
        // With an error code the removal cannot throw, so the write's own Failure goes on to the
        // caller.
        fs::remove(partial, error);
        throw;
    }
    fs::rename(partial, path, error);
    if (error) {
        fs::remove(partial, error);
        fail(path, error.message());
    }
#ifndef _WIN32
    // The rename itself lasts only once the folder is on the disk too.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // The new file is already in place here, so a folder that cannot be opened is no failure.
    if (const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#endif
}

std::string platformLineEnds(std::string_view text) {
#ifdef _WIN32
    std::string out;
    // Room for one added CR per 16 characters; text with shorter lines just makes the string grow.
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Looks back in the source, not in the output: "a\nb\r\n" becomes "a\r\nb\r\n".
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
#else
    return std::string(text);
#endif
}

void checkWritable(const fs::path& path) {
    fs::path partial = path;
    partial += ".partial";
    // Empty bytes are enough, since making the file is what is tested. No folders are made, so a
    // missing one fails here.
    writeDurably(partial, path, {});
    std::error_code ignored;
    fs::remove(partial, ignored);
}

std::optional<std::string> readWholeFile(const fs::path& path) {
    std::error_code error;
    if (!fs::exists(path, error)) return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A file that did not open has failed without reaching its end, which is what this tells
    // apart. An empty file gives an empty string, not nullopt.
    if (!file && !file.eof()) throw Failure(std::string("cannot read ") + utf8Name(path), std::strerror(errno));
    return text;
}

fs::path setAside(const fs::path& path) {
    for (int n = 1;; ++n) {
        fs::path aside = path;
        // The first name has no number: with ".bad" and ".bad-2" taken, n reaches 3 and the file
        // becomes ".bad-3".
        aside += n == 1 ? std::string(".bad") : (std::string(".bad-") += std::to_string(n));
        std::error_code error;
        if (fs::exists(aside, error)) continue;
        fs::rename(path, aside, error);
        if (error) throw Failure(std::string("cannot set ") + utf8Name(path) + " aside", error.message());
        return aside;
    }
}

}  // namespace ferundo
