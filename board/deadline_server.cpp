/*
 * Serves each accepted socket in a loop of kept-alive requests, putting a deadline over httplib's
 * own timeouts. The loop waits for a request's first byte, then wraps the socket in a new stream
 * whose reads share one end time, and lets httplib parse and answer through it. Answers are bound
 * only by the write timeout. The loop owns the socket and closes it at the end.
 */
#include "board/deadline_server.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace ferundo::board {
namespace {

using Clock = std::chrono::steady_clock;

// Waits for the socket to be readable or writable, at most `wait`.
bool ready(int sock, short events, std::chrono::milliseconds wait) {
    pollfd fd{sock, events, 0};
    for (;;) {
        // Clamped at zero because poll takes a negative wait as no limit; zero just looks and
        // returns.
        const int n = poll(&fd, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0)));
        if (n < 0 && errno == EINTR) continue;
        return n > 0;
    }
}

// On failure ip and port keep what the caller put in them.
void address(int sock, bool peer, std::string& ip, int& port) {
    sockaddr_storage addr{};
    socklen_t size = sizeof addr;
    auto* at = reinterpret_cast<sockaddr*>(&addr);
    if ((peer ? getpeername(sock, at, &size) : getsockname(sock, at, &size)) != 0) return;
    char host[NI_MAXHOST] = {};
    char service[NI_MAXSERV] = {};
    if (getnameinfo(at, size, host, sizeof host, service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
        ip = host;
        port = std::atoi(service);
    }
}

// One request's reads end at its deadline, whatever the pace of the bytes.
class DeadlineStream final : public httplib::Stream {
public:
    DeadlineStream(int sock, std::chrono::milliseconds read_timeout, std::chrono::milliseconds write_timeout,
                   Clock::time_point deadline)
        : sock_(sock), read_timeout_(read_timeout), write_timeout_(write_timeout), deadline_(deadline) {}

    // Waits for the nearer of the deadline and the read timeout: with 2 s left and a 5 s timeout,
    // 2 s. Past the deadline it is false without a poll, even if bytes are there, and read() then
    // gives -1.
    bool is_readable() const override {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
        return left.count() > 0 && ready(sock_, POLLIN, std::min(left, read_timeout_));
    }
    bool is_writable() const override { return ready(sock_, POLLOUT, write_timeout_); }

    ssize_t read(char* ptr, size_t size) override {
        if (!is_readable()) return -1;
        for (;;) {
            const ssize_t n = recv(sock_, ptr, size, 0);
            if (n < 0 && errno == EINTR) continue;
            return n;
        }
    }
    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        for (;;) {
            // MSG_NOSIGNAL makes a peer that has gone an error here; a SIGPIPE would by default
            // end the process.
            const ssize_t n = send(sock_, ptr, size, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            return n;
        }
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override { address(sock_, true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address(sock_, false, ip, port); }
    socket_t socket() const override { return sock_; }

private:
    int sock_;
    std::chrono::milliseconds read_timeout_, write_timeout_;
    Clock::time_point deadline_;
};

}  // namespace

void DeadlineServer::widenBacklog(int backlog) {
    // listen() again on a listening socket only sets its backlog.
    if (svr_sock_ != INVALID_SOCKET) ::listen(svr_sock_, backlog);
}

bool DeadlineServer::process_and_close_socket(socket_t sock) {
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    const milliseconds read_timeout = seconds(read_timeout_sec_) + milliseconds(read_timeout_usec_ / 1000);
    const milliseconds write_timeout = seconds(write_timeout_sec_) + milliseconds(write_timeout_usec_ / 1000);
    bool ok = true;
    for (std::size_t left = keep_alive_max_count_; left > 0 && is_running(); --left) {
        // An idle kept-alive connection waits for its next request this long.
        if (!ready(sock, POLLIN, seconds(keep_alive_timeout_sec_))) break;
        // Made after the wait, so idle time is not taken from the request's own.
        DeadlineStream stream(sock, read_timeout, write_timeout, Clock::now() + request_time_);
        bool closed = false;
        // The last request allowed is told to close, so the client does not send another.
        ok = process_request(stream, left == 1, closed, nullptr);
        if (!ok || closed) break;
    }
    shutdown(sock, SHUT_RDWR);
    close(sock);
    return ok;
}

}  // namespace ferundo::board
