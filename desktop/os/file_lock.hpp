#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>

namespace ferundo {

// An exclusive lock on a file of its own (made when missing) that every
// instance of the game takes before it reads and writes what the lock
// guards: flock on POSIX, LockFileEx on Windows. Released when destroyed,
// and by the system when the process dies, so a crash leaves no stale lock.
class FileLock {
public:
    // Waits up to `most` for the lock. Throws Failure when it cannot be had.
    FileLock(const std::filesystem::path& path, std::chrono::milliseconds most);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    std::intptr_t handle_;  // an int on POSIX, a HANDLE on Windows
};

}  // namespace ferundo
