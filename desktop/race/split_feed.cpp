/*
 * Feeds a run's progress to a split timer over TCP from inside the game's frame loop. SplitFeed
 * turns each stepped frame into lines and hands them to SplitServer, then pumps it once and sends
 * a greeting if that call made a connection. SplitServer is either off for good, waiting to retry,
 * connecting or connected, and `pump` is what moves it on after the constructor's first attempt. A
 * failed attempt moves to the next address, while a lost connection drops the queue and waits.
 * There are no locks, so one feed's calls must not overlap.
 */
#include "desktop/race/split_feed.hpp"

#include <algorithm>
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

namespace ferundo {

namespace {
#ifdef _WIN32
using Native = SOCKET;
using PollFd = WSAPOLLFD;
int lastError() { return WSAGetLastError(); }
// One test serves connect, recv and send: on a non-blocking socket these codes mean "not yet", not
// a failure.
bool wouldBlock(int error) { return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS; }
std::string errorText(int error) { return std::system_category().message(error); }
int pollNow(PollFd* fd, int wait_ms) { return WSAPoll(fd, 1, wait_ms); }
constexpr int SEND_FLAGS = 0;
bool invalid(Native s) { return s == INVALID_SOCKET; }
#else
using Native = int;
using PollFd = pollfd;
int lastError() { return errno; }
// An interrupted call counts as "not yet" too, and is taken up again on a later pump.
bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINPROGRESS || error == EINTR; }
std::string errorText(int error) { return std::strerror(error); }
int pollNow(PollFd* fd, int wait_ms) { return ::poll(fd, 1, wait_ms); }
constexpr int SEND_FLAGS = MSG_NOSIGNAL;  // a closed server is an error, not a signal
bool invalid(Native s) { return s < 0; }
#endif
}  // namespace

std::optional<ServerAddress> serverAddress(std::string_view text) {
    // The last colon parts host from port, so "[::1]:16834" gives "::1" and "16834".
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) return std::nullopt;
    std::string_view host = text.substr(0, colon);
    const std::string_view port = text.substr(colon + 1);
    if (host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string_view::npos) {
        return std::nullopt;  // an IPv6 address needs its brackets
    }
    // At most five digits keeps stol within range; the check after it then refuses 0 and 65536.
    if (host.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    const long number = std::stol(std::string(port));
    if (number < 1 || number > 65535) return std::nullopt;
    return ServerAddress{std::string(host), std::string(port)};
}

std::vector<Endpoint> resolveAddress(const ServerAddress& server, std::string& why) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int error = getaddrinfo(server.host.c_str(), server.port.c_str(), &hints, &found); error != 0) {
        why = gai_strerror(error);
        return {};
    }
    std::vector<Endpoint> endpoints;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        // The sockaddr's bytes are copied because freeaddrinfo releases the list they stand in.
        endpoints.push_back({a->ai_family, a->ai_socktype, a->ai_protocol,
                             std::string(reinterpret_cast<const char*>(a->ai_addr), a->ai_addrlen)});
    }
    freeaddrinfo(found);
    if (endpoints.empty()) why = "the name has no address";
    return endpoints;
}

std::chrono::milliseconds SplitServer::backOff(int failed) {
    std::chrono::milliseconds wait{500};
    // Gives 500, 1000, 2000 and 4000 ms for 1 to 4 failed rounds, then 5000 from the fifth on,
    // where 8000 is cut down. Doubling stops past the limit, so a large count cannot overflow.
    for (int i = 1; i < failed && wait < std::chrono::seconds(5); ++i) wait *= 2;
    return std::min<std::chrono::milliseconds>(wait, std::chrono::seconds(5));
}

SplitServer::SplitServer(const ServerAddress& address, const Resolver& resolve)
    : name_(address.host + ":" + address.port) {
#ifdef _WIN32
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        off_ = true;
        say("is left out: cannot start Windows' networking");
        return;
    }
    started_networking_ = true;
#endif
    std::string why;
    endpoints_ = resolve(address, why);
    if (endpoints_.empty()) {
        // Final: the name is resolved only here, and `pump` does nothing once off_ is set.
        off_ = true;
        say("is left out: " + why);
        return;
    }
    startConnecting(Clock::now());
}

SplitServer::~SplitServer() {
    // The socket must be closed before WSACleanup ends the networking it belongs to.
    closeSocket();
#ifdef _WIN32
    if (started_networking_) WSACleanup();
#endif
}

FeedState SplitServer::state() const {
    if (off_) return FeedState::off;
    return connected_ ? FeedState::connected : FeedState::trying;
}

void SplitServer::say(const std::string& what) {
    std::fprintf(stderr, "ferundo: the split timer at %s %s\n", name_.c_str(), what.c_str());
}

// May be called with no socket open. has_socket_ is the test, since 0 can be a real descriptor.
// The queue is left to `lose`.
void SplitServer::closeSocket() {
    connecting_ = false;
    connected_ = false;
    if (!has_socket_) return;
    has_socket_ = false;
#ifdef _WIN32
    closesocket(static_cast<Native>(socket_));
#else
    ::close(static_cast<Native>(socket_));
#endif
}

// Starts on the round's next address, passing over those that fail at once;
// a round whose every address failed waits its back-off before the next.
void SplitServer::startConnecting(Clock::time_point now) {
    while (next_ < endpoints_.size()) {
        // next_ moves on before the attempt, so when this address fails in a later frame the next
        // call carries on with the one after it.
        const Endpoint& e = endpoints_[next_++];
        const Native s = ::socket(e.family, e.socktype, e.protocol);
        if (invalid(s)) {
            round_fault_ = errorText(lastError());
            continue;
        }
        socket_ = static_cast<std::uintptr_t>(s);
        has_socket_ = true;
#ifdef _WIN32
        u_long on = 1;
        ioctlsocket(s, FIONBIO, &on);
#else
        // Set before connect, which would otherwise hold up the frame until the server answers.
        fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK);
        fcntl(s, F_SETFD, FD_CLOEXEC);
#endif
        // Each line is a moment of the run: send it at once.
        int on_delay = 1;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on_delay), sizeof on_delay);
        // A connect that succeeds at once is also marked as connecting; `pump` then finds the
        // socket writable and finishes both cases the same way.
        if (::connect(s, reinterpret_cast<const sockaddr*>(e.address.data()), static_cast<int>(e.address.size())) ==
                0 ||
            wouldBlock(lastError())) {
            connecting_ = true;
            connect_by_ = now + CONNECT_TIME;
            return;
        }
        // Read before closeSocket, whose own calls may replace the error.
        round_fault_ = errorText(lastError());
        closeSocket();
    }
    // Every address failed.
    next_ = 0;
    ++failed_rounds_;
    retry_at_ = now + backOff(failed_rounds_);
    // One message per outage: told_ is cleared only when a connection is made.
    if (!told_) {
        told_ = true;
        say("does not answer (" + round_fault_ + "); trying again meanwhile");
    }
}

void SplitServer::lose(const std::string& why) {
    closeSocket();
    // What was queued belongs to the old connection, and its first line may be half sent. The next
    // connection starts from a greeting instead.
    queue_.clear();
    // Counts as one failed round, so the first retry comes after 500 ms and a failure then makes
    // the wait 1000.
    failed_rounds_ = 1;
    retry_at_ = Clock::now() + backOff(failed_rounds_);
    if (!told_) {
        told_ = true;
        say("is lost (" + why + "); trying again meanwhile");
    }
}

void SplitServer::send(std::string_view lines) {
    if (!connected_ || lines.empty()) return;
    if (queue_.size() + lines.size() > MAX_QUEUED) {
        lose("it reads too slowly");
        return;
    }
    queue_ += lines;
    // The result can be ignored: already connected, this call cannot make a new connection, so no
    // greeting is missed.
    pump();
}

bool SplitServer::pump() {
    if (off_) return false;
    const Clock::time_point now = Clock::now();
    bool made = false;
    if (!has_socket_) {
        if (now < retry_at_) return false;
        startConnecting(now);
        if (!has_socket_) return false;
    }
    const auto s = static_cast<Native>(socket_);
    if (connecting_) {
        PollFd ready{s, POLLOUT, 0};
        // A wait of 0 only asks how things stand. With no answer yet, the address keeps its turn
        // until connect_by_.
        if (pollNow(&ready, 0) <= 0) {
            if (now >= connect_by_) {
                round_fault_ = "no answer in " + std::to_string(CONNECT_TIME.count()) + " s";
                closeSocket();
                startConnecting(now);
            }
            return false;
        }
        int error = 0;
        socklen_t size = sizeof error;
        // A socket also turns ready when its connect failed; SO_ERROR tells the two apart.
        getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size);
        if (error != 0 || (ready.revents & (POLLERR | POLLHUP)) != 0) {
            round_fault_ = errorText(error != 0 ? error : lastError());
            closeSocket();
            startConnecting(now);  // the next address at once
            return false;
        }
        connecting_ = false;
        connected_ = true;
        // After a later loss, trying begins again from the first address.
        next_ = 0;
        failed_rounds_ = 0;
        told_ = false;
        made = true;
    }
    // A server that closed its end says so by being readable with nothing to read.
    PollFd readable{s, POLLIN, 0};
    if (pollNow(&readable, 0) > 0) {
        // Whatever the server says is thrown away, at most 512 bytes a call; reading it is what
        // brings the end of the stream into view.
        char discard[512];
        const auto n = ::recv(s, discard, sizeof discard, 0);
        if (n == 0) {
            lose("it closed the connection");
            return false;
        }
        if (n < 0 && !wouldBlock(lastError())) {
            lose(errorText(lastError()));
            return false;
        }
    }
    while (!queue_.empty()) {
        const auto n = ::send(s, queue_.data(), static_cast<int>(queue_.size()), SEND_FLAGS);
        if (n < 0) {
            const int error = lastError();
            if (!wouldBlock(error)) lose(errorText(error));
            break;
        }
        // The socket may take only part: of 100 bytes queued it might take 60, and the loop offers
        // the other 40 until it would block.
        queue_.erase(0, static_cast<std::size_t>(n));
    }
    return made && connected_;
}

void SplitServer::flush(std::chrono::milliseconds most) {
    // One deadline for all the waits together: if the first takes 200 of 500 ms, the next gets at
    // most 300.
    const Clock::time_point by = Clock::now() + most;
    while (connected_ && !queue_.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(by - Clock::now()).count();
        if (left <= 0) return;
        PollFd ready{static_cast<Native>(socket_), POLLOUT, 0};
        if (pollNow(&ready, static_cast<int>(left)) <= 0) return;
        pump();
    }
}

// This body runs before server_ is destroyed, so the reset still has a socket to go out on, and
// closing the game waits half a second at most.
SplitFeed::~SplitFeed() {
    // Whatever ends the game (the window closed, a signal, a clean end), the
    // timer is left with no attempt running: the next game's start counts.
    server_.send(lines_.reset());
    server_.flush(std::chrono::milliseconds(500));
}

void SplitFeed::stepped(const RunClock& clock, const std::optional<Split>& split) {
    // Lines go first, then the pump. While no server is connected these lines are dropped, so a
    // connection made just below hears of this frame through its greeting alone, not twice. The
    // pump is called separately because `send` returns early when there are no lines, and retries
    // must go on in such frames too.
    server_.send(lines_.stepped(clock, split));
    if (server_.pump()) server_.send(SplitLines::greeting(clock));
}

void SplitFeed::restarted() { server_.send(lines_.reset()); }

}  // namespace ferundo
