#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ferundo {

struct ServerAddress {
    std::string host;
    std::string port;
};

// "HOST:PORT" ("[::1]:16834" for an IPv6 address), or nothing when it is not one.
std::optional<ServerAddress> serverAddress(std::string_view text);

// The split feed: a split timer's server over TCP, fed without ever waiting: the connection
// is made in the background, lines are queued and written as the socket
// takes them. A server that is gone, refuses or falls too far behind in
// reading is dropped with one line on standard error; the game goes on.
class SplitServer {
public:
    // Looks the host up (the one wait, before the first frame) and starts to connect.
    explicit SplitServer(const ServerAddress& address);
    ~SplitServer();
    SplitServer(const SplitServer&) = delete;
    SplitServer& operator=(const SplitServer&) = delete;

    // Queues lines and writes what the socket takes now.
    void send(std::string_view lines);
    // Writes what it can of the queue; once a frame.
    void pump();
    bool connected() const { return state_ == State::connected; }
    bool dropped() const { return state_ == State::dropped; }

    // What a server may still owe reading before it is dropped.
    static constexpr std::size_t MAX_QUEUED = 64 * 1024;

private:
    enum class State { connecting, connected, dropped };
    void drop(const std::string& why);
    void closeSocket();

    std::string name_;
    std::uintptr_t socket_;  // an int on POSIX, a SOCKET on Windows
    bool has_socket_ = false;
    bool started_networking_ = false;  // Windows' WSAStartup
    State state_ = State::connecting;
    std::string queue_;
};

}  // namespace ferundo
