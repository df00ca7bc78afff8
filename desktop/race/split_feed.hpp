#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "race/run_times.hpp"
#include "race/split_lines.hpp"

namespace ferundo {

struct ServerAddress {
    std::string host;
    std::string port;
};

// "HOST:PORT" ("[::1]:16834" for an IPv6 address), or nothing when it is not one.
std::optional<ServerAddress> serverAddress(std::string_view text);

// One address a name resolved to: a socket's family, type and protocol and
// the sockaddr's bytes, as getaddrinfo gives them.
struct Endpoint {
    int family = 0;
    int socktype = 0;
    int protocol = 0;
    std::string address;
};
// Every address of a server, in the order to try them; nothing, with `why`
// set, when the name resolves to none.
using Resolver = std::function<std::vector<Endpoint>(const ServerAddress&, std::string& why)>;
// getaddrinfo's answer. Windows answers localhost with ::1 first, where a
// timer listening on IPv4 only never is: so every address counts.
std::vector<Endpoint> resolveAddress(const ServerAddress& server, std::string& why);

// How the feed stands, for the timer box's dot.
enum class FeedState { off, trying, connected };

// The split feed: a split timer's server over TCP, fed without ever waiting: connecting is
// non-blocking and tried through every address of the name in turn, lines
// are queued and written as the socket takes them. A server that refuses,
// is gone or falls too far behind in reading is tried again later, after
// 0.5 s, then twice as long each time up to 5 s; a line on standard error
// says why the first time. Lines sent while no server is connected are not
// kept: the connection's greeting tells the run as it stands.
class SplitServer {
public:
    // Resolves the host (the one wait, before the first frame) and starts to connect.
    explicit SplitServer(const ServerAddress& address, const Resolver& resolve = resolveAddress);
    ~SplitServer();
    SplitServer(const SplitServer&) = delete;
    SplitServer& operator=(const SplitServer&) = delete;

    // Queues lines for the connected server and writes what the socket takes now.
    void send(std::string_view lines);
    // Connects, tries again, and writes what it can of the queue; once a frame.
    // True in the call that made a new connection: its greeting is then due.
    bool pump();
    // What is queued, given at most `most` to go: the game is ending.
    void flush(std::chrono::milliseconds most);
    FeedState state() const;
    bool connected() const { return state() == FeedState::connected; }

    // What a server may still owe reading before it is dropped.
    static constexpr std::size_t MAX_QUEUED = 64 * 1024;
    // How long one address may take to answer before the next is tried.
    static constexpr std::chrono::seconds CONNECT_TIME{3};
    // The wait before another round of tries, after `failed` rounds in a row failed (from 1).
    static std::chrono::milliseconds backOff(int failed);

private:
    using Clock = std::chrono::steady_clock;
    void startConnecting(Clock::time_point now);
    void lose(const std::string& why);
    void closeSocket();
    void say(const std::string& what);

    std::string name_;
    std::vector<Endpoint> endpoints_;
    bool off_ = false;
    std::uintptr_t socket_ = 0;  // an int on POSIX, a SOCKET on Windows
    bool has_socket_ = false;
    bool connecting_ = false;  // a connect under way on socket_
    bool connected_ = false;
    bool started_networking_ = false;  // Windows' WSAStartup
    std::size_t next_ = 0;             // the endpoint to try next in this round
    std::string round_fault_;          // why this round's last try failed
    int failed_rounds_ = 0;
    bool told_ = false;  // a failure said since the last connection
    Clock::time_point retry_at_{};
    Clock::time_point connect_by_{};
    std::string queue_;
};

// The feed of one game's runs: the lines of each run to its server, a
// greeting to each new connection, and a reset when the game ends, however it ends.
class SplitFeed {
public:
    explicit SplitFeed(const ServerAddress& address, const Resolver& resolve = resolveAddress)
        : server_(address, resolve) {}
    ~SplitFeed();
    SplitFeed(const SplitFeed&) = delete;
    SplitFeed& operator=(const SplitFeed&) = delete;

    // After each frame the run's clock stepped, with the split it made.
    void stepped(const RunClock& clock, const std::optional<Split>& split);
    // A restart: the run so far is no attempt.
    void restarted();
    FeedState state() const { return server_.state(); }

private:
    SplitServer server_;
    SplitLines lines_;
};

}  // namespace ferundo
