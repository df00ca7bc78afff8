#include "desktop/race/split_feed.hpp"

#include <cstdio>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "race/split_lines.hpp"

namespace ferundo {

namespace {
#ifdef _WIN32
using Native = SOCKET;
int lastError() { return WSAGetLastError(); }
bool wouldBlock(int error) { return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS; }
std::string errorText(int error) { return std::system_category().message(error); }
constexpr int SEND_FLAGS = 0;
#else
using Native = int;
int lastError() { return errno; }
bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINPROGRESS || error == EINTR; }
std::string errorText(int error) { return std::strerror(error); }
constexpr int SEND_FLAGS = MSG_NOSIGNAL;  // a closed server is an error, not a signal
#endif
}  // namespace

std::optional<ServerAddress> serverAddress(std::string_view text) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) return std::nullopt;
    std::string_view host = text.substr(0, colon);
    const std::string_view port = text.substr(colon + 1);
    if (host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string_view::npos) {
        return std::nullopt;  // an IPv6 address needs its brackets
    }
    if (host.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    const long number = std::stol(std::string(port));
    if (number < 1 || number > 65535) return std::nullopt;
    return ServerAddress{std::string(host), std::string(port)};
}

SplitServer::SplitServer(const ServerAddress& address) : name_(address.host + ":" + address.port), socket_(0) {
#ifdef _WIN32
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        drop("cannot start Windows' networking");
        return;
    }
    started_networking_ = true;
#endif
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int error = getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found); error != 0) {
        drop(gai_strerror(error));
        return;
    }
    struct Free {
        addrinfo* list;
        ~Free() { freeaddrinfo(list); }
    } free_list{found};
    const Native s = ::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
#ifdef _WIN32
    if (s == INVALID_SOCKET) {
#else
    if (s < 0) {
#endif
        drop(errorText(lastError()));
        return;
    }
    socket_ = static_cast<std::uintptr_t>(s);
    has_socket_ = true;
#ifdef _WIN32
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
#else
    fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK);
    fcntl(s, F_SETFD, FD_CLOEXEC);
#endif
    // Each line is a moment of the run: send it at once.
    int on_delay = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on_delay), sizeof on_delay);
    if (::connect(s, found->ai_addr, static_cast<int>(found->ai_addrlen)) != 0 && !wouldBlock(lastError())) {
        drop(errorText(lastError()));
        return;
    }
    pump();
}

SplitServer::~SplitServer() {
    closeSocket();
#ifdef _WIN32
    if (started_networking_) WSACleanup();
#endif
}

void SplitServer::closeSocket() {
    if (!has_socket_) return;
    has_socket_ = false;
#ifdef _WIN32
    closesocket(static_cast<Native>(socket_));
#else
    ::close(static_cast<Native>(socket_));
#endif
}

void SplitServer::drop(const std::string& why) {
    if (state_ == State::dropped) return;
    state_ = State::dropped;
    queue_.clear();
    closeSocket();
    std::fprintf(stderr, "ferundo: the split timer at %s is left out: %s\n", name_.c_str(), why.c_str());
}

void SplitServer::send(std::string_view lines) {
    if (state_ == State::dropped || lines.empty()) return;
    if (queue_.size() + lines.size() > MAX_QUEUED) {
        drop("it reads too slowly");
        return;
    }
    queue_ += lines;
    pump();
}

void SplitServer::pump() {
    if (state_ == State::dropped) return;
    const auto s = static_cast<Native>(socket_);
    if (state_ == State::connecting) {
#ifdef _WIN32
        WSAPOLLFD ready{s, POLLOUT, 0};
        if (WSAPoll(&ready, 1, 0) <= 0) return;
#else
        pollfd ready{s, POLLOUT, 0};
        if (::poll(&ready, 1, 0) <= 0) return;
#endif
        int error = 0;
        socklen_t size = sizeof error;
        getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size);
        if (error != 0 || (ready.revents & (POLLERR | POLLHUP)) != 0) {
            drop(errorText(error != 0 ? error : lastError()));
            return;
        }
        state_ = State::connected;
        queue_.insert(0, SplitLines::hello());
    }
    while (!queue_.empty()) {
        const auto n = ::send(s, queue_.data(), static_cast<int>(queue_.size()), SEND_FLAGS);
        if (n < 0) {
            const int error = lastError();
            if (!wouldBlock(error)) drop(errorText(error));
            return;
        }
        queue_.erase(0, static_cast<std::size_t>(n));
    }
}

}  // namespace ferundo
