/*
 * Draws the caption away from the calling thread and hands it over through a future. On POSIX,
 * captionAside forks: the child sends a Header and the pixels, or an error's text, through a pipe,
 * and the deferred future runs receive only when its result is asked for. On Windows, or when the
 * pipe or the fork fails, a thread draws instead.
 */
#include "desktop/os/caption_process.hpp"

#include <cerrno>
#include <cstdint>
#include <exception>
#include <vector>

#include "core/failure.hpp"
#include "desktop/button_font.hpp"
#include "desktop/os/atomic_file.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace ferundo {

namespace {

std::future<Image> onAThread(const std::string& text) {
    // The lambda copies the text, since the caller's string may be gone before the thread reads
    // it.
    return std::async(std::launch::async, [text] { return buttonCaption(text); });
}

}  // namespace

#ifdef _WIN32

std::future<Image> captionAside(const std::string& text) { return onAThread(text); }

#else

namespace {

// What the child sends: this, then the pixels row by row or the failure's text.
struct Header {
    std::int32_t width = 0;  // < 0: a failure, whose text is -width bytes long
    std::int32_t height = 0;
    std::int32_t transparent = 0;
};

bool readAll(int fd, void* data, std::size_t size) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        // A pipe may hand over fewer bytes than asked, hence the loop. 0 means the write end
        // closed before `size` bytes came, which counts as failure.
        const ssize_t got = ::read(fd, bytes, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

[[noreturn]] void drawInChild(int fd, const std::string& text) {
    bool sent = false;
    try {
        const Image caption = buttonCaption(text);
        const Header header{caption.width(), caption.height(), caption.transparent() ? 1 : 0};
        sent = writeAll(fd, &header, sizeof header);
        // The first failed write stops the rows. The parent learns of it from the short read, as
        // it does not look at the exit status.
        for (int y = 0; sent && y < caption.height(); ++y) {
            sent = writeAll(fd, caption.row(y), static_cast<std::size_t>(caption.width()) * sizeof(std::uint32_t));
        }
    } catch (const std::exception& e) {
        const std::string why = e.what();
        const Header header{-static_cast<std::int32_t>(why.size()), 0, 0};
        sent = writeAll(fd, &header, sizeof header) && writeAll(fd, why.data(), why.size());
    }
    // The parent's exit handlers and stdio buffers are not the child's to run.
    ::_exit(sent ? 0 : 1);
}

// The child's caption; throws the child's failure, or one of its own when
// the child sent nothing whole.
Image receive(int fd) {
    const Failure cut_short("cannot draw the button's caption", "its drawing process ended before it was done");
    Header header;
    if (!readAll(fd, &header, sizeof header)) throw cut_short;
    if (header.width < 0) {
        // Widened before the sign is turned: -2147483648 has no positive counterpart in 32 bits.
        std::string why(static_cast<std::size_t>(-static_cast<std::int64_t>(header.width)), '\0');
        if (!readAll(fd, why.data(), why.size())) throw cut_short;
        throw Failure(why);
    }
    constexpr std::int32_t MOST = 1 << 14;  // a caption is a line of text, not a screen
    // Checked before the picture is allocated, so a side above 16384 never reaches Image.
    if (header.width > MOST || header.height < 0 || header.height > MOST) throw cut_short;
    Image caption(header.width, header.height);
    caption.setTransparent(header.transparent != 0);
    for (int y = 0; y < caption.height(); ++y) {
        if (!readAll(fd, caption.row(y), static_cast<std::size_t>(caption.width()) * sizeof(std::uint32_t))) {
            throw cut_short;
        }
    }
    return caption;
}

}  // namespace

std::future<Image> captionAside(const std::string& text) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return onAThread(text);
    // After the fork both processes hold both ends. The parent has to close its write end, or
    // readAll would wait forever instead of seeing the end of the pipe when the child dies.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        drawInChild(ends[1], text);
    }
    ::close(ends[1]);
    if (child < 0) {
        ::close(ends[0]);
        return onAThread(text);
    }
    return std::async(std::launch::deferred, [fd = ends[0], child] {
        struct Reap {
            int fd;
            pid_t child;
            // Runs after receive, also when it throws. The read end closes first: a child still
            // blocked on a full pipe then fails its write and ends, where waiting first would hang
            // both.
            ~Reap() {
                ::close(fd);
                while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
                }
            }
        } reap{fd, child};
        return receive(fd);
    });
}

#endif

}  // namespace ferundo
