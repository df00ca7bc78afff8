#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "board/database.hpp"
#include "board/deadline_server.hpp"
#include "board/rate_limit.hpp"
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
    std::chrono::milliseconds request_time{20000};
};

// One ferundo-board process: the API and the page on one origin, and
// verifiers taking runs from the database's queue.
class Board {
public:
    explicit Board(const Options& options);
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // Binds the address; the port it got (for port 0, a free one).
    int bind();
    // Serves until stop(); verifiers run meanwhile.
    void run();
    void stop();
    std::string database() const { return pool_.database().describe(); }

private:
    void routes();
    void verify();

    Options options_;
    Pool pool_;
    Store store_;
    RateLimit rate_limit_;
    DeadlineServer server_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable work_;  // a run was queued here, or stop
    std::vector<std::thread> verifiers_;
};

}  // namespace ferundo::board
