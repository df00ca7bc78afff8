#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "board/addresses.hpp"

struct MHD_Daemon;
struct MHD_Connection;

namespace ferundo::board {

// One request as the handlers see it: whole, its body read and within the caps.
struct Request {
    std::string method, path;                        // the path decoded, without its query
    std::multimap<std::string, std::string> params;  // the query, decoded
    std::map<std::string, std::string> headers;      // names lower-case; repeats joined with ", "
    std::string body;
    std::string remote_addr;           // the client: the peer, or whom a trusted proxy forwarded for
    std::vector<std::string> matches;  // the whole path, then the route's groups
    std::string route;                 // the route's pattern, for the metrics

    bool has_param(const std::string& key) const { return params.count(key) > 0; }
    std::string get_param_value(const std::string& key) const {
        const auto found = params.find(key);
        return found == params.end() ? std::string() : found->second;
    }
    std::string header(const std::string& lower_name) const {
        const auto found = headers.find(lower_name);
        return found == headers.end() ? std::string() : found->second;
    }
};

struct Response {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // A body shared with a cache rather than copied (a page's file).
    std::shared_ptr<const std::string> shared;

    void set_header(const std::string& name, const std::string& value) { headers.emplace_back(name, value); }
    void set_content(std::string text, const std::string& type) {
        body = std::move(text);
        set_header("Content-Type", type);
    }
};

struct HttpLimits {
    std::size_t max_body = 1 << 20;         // one request's body, however framed
    std::size_t max_in_flight = 96u << 20;  // bodies buffered across all connections
    unsigned max_connections = 1024;
    unsigned per_address = 32;                      // 0 for no limit
    std::chrono::milliseconds request_time{20000};  // a request's whole arrival
    unsigned idle_seconds = 10;                     // a connection quiet this long is closed
    unsigned threads = 4;
};

// What the server counts for the metrics.
struct HttpCounters {
    std::atomic<std::int64_t> connections{0};
    std::atomic<std::int64_t> in_flight{0};  // body bytes held now
};

// HTTP/1.1 on libmicrohttpd: a few event-loop threads serve every
// connection, so a client that sends nothing holds no thread, only its
// socket, until a deadline or the idle timeout closes it.
class HttpServer {
public:
    using Handler = std::function<void(Request&, Response&)>;
    // Called once a request is answered: the request, its status, its milliseconds.
    using Logger = std::function<void(const Request&, int, double)>;
    // Fills in the answer of a request refused before its handler (its status
    // set, a detail for the log or empty).
    using Refusal = std::function<void(const Request&, Response&, const std::string&)>;

    HttpServer(HttpLimits limits, Proxies proxies, Handler handler, Refusal refusal, Logger logger);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens and serves on the server's own threads; the port (for port 0,
    // the one it got), or nothing when it cannot listen.
    std::optional<int> start(const std::string& host, int port);
    void stop();
    const HttpCounters& counters() const { return counters_; }

    struct Peer;
    struct Exchange;
    struct Hooks;

private:
    friend struct Hooks;
    void sweep();

    HttpLimits limits_;
    Proxies proxies_;
    Handler handler_;
    Refusal refusal_;
    Logger logger_;
    HttpCounters counters_;
    MHD_Daemon* daemon_ = nullptr;
    std::mutex mutex_;            // peers_ and per_address_
    std::map<Peer*, int> peers_;  // each open connection and its socket
    std::map<std::string, unsigned> per_address_;
    std::condition_variable swept_;
    bool stopping_ = false;
    std::thread sweeper_;
};

}  // namespace ferundo::board
