#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "board/addresses.hpp"
#include "board/database.hpp"
#include "board/http_server.hpp"
#include "board/rate_limit.hpp"
#include "board/static_files.hpp"
#include "board/store.hpp"

namespace ferundo::board {

inline constexpr std::size_t MAX_SCRIPT = 4 * 1000 * 1000;

struct Options {
    std::string host = "127.0.0.1";
    int port = 8080;
    std::string database;  // a URL; empty for the default file
    std::string web;       // the page's folder; empty for none
    unsigned verifiers = 1;
    std::uint32_t rate_limit = 60;
    std::int64_t queue_limit = 3;  // runs of one key or address waiting for a verdict; 0 for no limit
    bool api = true;
    bool confirm_live = false;  // live runs rank once a moderator confirms them
    std::chrono::milliseconds request_time{20000};
    unsigned max_connections = 1024;
    unsigned connections_per_address = 32;
    std::size_t max_in_flight = 96u << 20;  // request bytes held at once, all connections together
    Proxies proxies;
};

// The routes, each a pattern of the whole path and a method.
class Routes {
public:
    using Handler = std::function<void(const Request&, Response&)>;
    void Get(const std::string& pattern, Handler handler) { add("GET", pattern, std::move(handler)); }
    void Post(const std::string& pattern, Handler handler) { add("POST", pattern, std::move(handler)); }
    // Runs the route the request's path names; false when none does. A
    // path of another method's route is 405.
    bool dispatch(Request& request, Response& response, std::string& label) const;

    struct Piece {
        enum Kind { Text, Id, Segment } kind;
        std::string text;
    };

private:
    struct Route {
        std::string method, label;
        std::vector<Piece> pieces;
        Handler handler;
    };
    static bool matches(const std::vector<Piece>& pieces, const std::string& path, std::vector<std::string>& groups);
    void add(const std::string& method, const std::string& pattern, Handler handler);
    std::vector<Route> routes_;
};

// What /metrics shows: counted by the request threads and the verifiers.
class Metrics {
public:
    void request(const std::string& route, int status);
    void verified(double seconds);
    std::string text(const HttpCounters& http, std::optional<std::int64_t> queued) const;

private:
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, int>, std::int64_t> requests_;
    std::vector<std::int64_t> buckets_ = std::vector<std::int64_t>(9, 0);
    std::int64_t verifications_ = 0;
    double verification_seconds_ = 0;
};

// A database outage said once when it starts and once when it ends, not at
// every request that meets it.
class Outage {
public:
    void failed(const std::string& why);
    void ok();
    bool down() const { return down_; }

private:
    std::mutex mutex_;
    std::atomic<bool> down_{false};
};

// One ferundo-board process: the API and the page on one origin, and
// verifiers taking runs from the database's queue.
class Board {
public:
    explicit Board(const Options& options);
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // Listens, and answers from then on; the port it got (for port 0, a
    // free one), or -1.
    int bind();
    // Serves until stop(); verifiers run meanwhile.
    void run();
    void stop();
    std::string database() const { return pool_.database().describe(); }

private:
    struct Answer {
        int status = 200;
        nlohmann::json body;
        std::optional<std::int64_t> retry_after;  // seconds
    };
    Answer submit(const std::string& text, const std::string& client);
    void routes();
    void operations();
    void verify();
    void handle(Request& request, Response& response);
    void refuse(const Request& request, Response& response, const std::string& detail);
    void log(const Request& request, int status, double ms);
    template <class Handler>
    Routes::Handler guarded(Handler handler);

    Options options_;
    Pool pool_;
    Store store_;
    RateLimit rate_limit_;
    Routes server_;
    std::unique_ptr<StaticFiles> files_;
    Metrics metrics_;
    Outage outage_;
    HttpServer http_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable work_;  // a run was queued here, or stop
    std::vector<std::thread> verifiers_;
};

}  // namespace ferundo::board
