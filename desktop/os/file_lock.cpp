/*
 * Holds an exclusive lock on a file by polling a non-blocking system call until it succeeds or the
 * deadline passes. The constructor either keeps the open file in handle_ or closes it and throws,
 * so a constructed object holds the lock until its destructor unlocks and closes. The file itself
 * stays on disk.
 */
#include "desktop/os/file_lock.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "core/failure.hpp"
#include "desktop/os/atomic_file.hpp"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace ferundo {

namespace {
constexpr std::chrono::milliseconds TRY_EVERY{10};
}  // namespace

FileLock::FileLock(const std::filesystem::path& path, std::chrono::milliseconds most) {
    std::error_code ignored;
    // A failure here is dropped because opening the file below then fails too and reports the
    // reason.
    std::filesystem::create_directories(path.parent_path(), ignored);
    // The deadline is looked at only after a failed try, so a wait of 0 still tries once. With 25
    // ms the tries fall at about 0, 10, 20 and 30 ms, and the last one throws.
    const auto by = std::chrono::steady_clock::now() + most;
#ifdef _WIN32
    // Sharing lets other instances open the file too, so that they meet at the lock and wait
    // instead of failing to open it.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw Failure("cannot lock " + utf8Name(path),
                      std::system_category().message(static_cast<int>(GetLastError())));
    }
    for (;;) {
        OVERLAPPED at{};
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) break;
        const DWORD error = GetLastError();
        if (error != ERROR_LOCK_VIOLATION || std::chrono::steady_clock::now() >= by) {
            CloseHandle(file);
            throw Failure("cannot lock " + utf8Name(path),
                          error == ERROR_LOCK_VIOLATION ? "another program holds it"
                                                        : std::system_category().message(static_cast<int>(error)));
        }
        std::this_thread::sleep_for(TRY_EVERY);
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
#else
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw Failure("cannot lock " + utf8Name(path), std::strerror(errno));
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved at once, since close may overwrite errno before the message is made.
        const int error = errno;
        if ((error != EWOULDBLOCK && error != EINTR) || std::chrono::steady_clock::now() >= by) {
            ::close(fd);
            throw Failure("cannot lock " + utf8Name(path),
                          error == EWOULDBLOCK ? "another program holds it" : std::strerror(error));
        }
        std::this_thread::sleep_for(TRY_EVERY);
    }
    handle_ = fd;
#endif
}

FileLock::~FileLock() {
#ifdef _WIN32
    const auto file = reinterpret_cast<HANDLE>(handle_);
    // Offset 0 and length 1 have to name the same range that the constructor locked.
    OVERLAPPED at{};
    UnlockFileEx(file, 0, 1, 0, &at);
    CloseHandle(file);
#else
    ::flock(static_cast<int>(handle_), LOCK_UN);
    ::close(static_cast<int>(handle_));
#endif
}

}  // namespace ferundo
