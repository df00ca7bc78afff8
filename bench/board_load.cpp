// Load on running boards, for bench/board: prints `name value` lines.
//   load DATABASE RUNS CLIENTS PORT...   RUNS distinct cup runs from CLIENTS
//                                        at once, each a POST then a GET of the board
//   seed DATABASE RUNS PLAYERS           RUNS verified runs stored straight away
//   read CLIENTS REQUESTS PORT           GET /api/board only
//   verify DATABASE SCRIPT COPIES PORT   COPIES of a long script, to their verdicts
//   slow PORT                            60 GETs of the board from 127.0.0.1 beside 400
//                                        silent and 100 byte-a-second connections from
//                                        127.0.0.2 to 127.0.0.11
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "board/database.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using ferundo::board::Param;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes a copy, so the caller's order survives the sort. The index is p times the count, rounded
// down: 60 values give index 30 for p = 0.5. For p = 1.0 it would be 60, one past the end, so it
// is clamped to 59, the largest value.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

std::int64_t queued(ferundo::board::Connection& db) {
    return std::stoll(*db.exec("SELECT COUNT(*) FROM runs WHERE status = 'queued'").rows.at(0).at(0));
}

// Waits for the queue to empty; seconds since `start`.
double lastVerdict(ferundo::board::Connection& db, Clock::time_point start) {
    while (queued(db) > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Counted from the caller's `start`, so submission time is included; the 5 ms poll sets the
    // resolution.
    return msSince(start) / 1000.0;
}

// A path that cannot be opened gives an empty string rather than an error.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Keep-alive lets later requests reuse the connection, so their timings leave out connecting.
// TCP_NODELAY stops small writes from being held back to be merged, which would add to the
// latencies measured here.
std::unique_ptr<httplib::Client> client(int port) {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
    c->set_keep_alive(true);
    c->set_tcp_nodelay(true);
    c->set_read_timeout(30);
    return c;
}

int load(const std::string& url, int runs, int clients, const std::vector<int>& ports, const std::string& cup) {
    const auto database = ferundo::board::openDatabase(url);
    const auto db = database->connect();
    // Shared by all threads: each fetch claims one run number, so no number is submitted twice and
    // fast clients simply take more of them.
    std::atomic<int> next{0};
    std::atomic<int> failed{0};
    std::mutex mutex;
    std::vector<double> posts, boards;
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            // Clients are dealt out to the ports in turn: with two ports, clients 0, 2 and 4 use
            // the first and 1, 3 and 5 the second.
            const auto http = client(ports[static_cast<std::size_t>(c) % ports.size()]);
            std::vector<double> my_posts, my_boards;
            // 30 fixed characters and a number from 10 to 99 make a key of exactly 32. Clients 0
            // and 90 get the same key, but their names differ.
            const std::string key = "0123456789abcdef0123456789abcd" + std::to_string(10 + c % 90);
            for (int n = next++; n < runs; n = next++) {
                // The moves are the same cup for each submission; the run number in the first line
                // is what makes the scripts distinct.
                const std::string body = nlohmann::json{
                    {"name", "Load " + std::to_string(c)},
                    {"key", key},
                    {"script", "# start level 5, load run " + std::to_string(n) + "\n" +
                                   cup}}.dump();
                Clock::time_point at = Clock::now();
                const auto res = http->Post("/api/runs", body, "application/json");
                my_posts.push_back(msSince(at));
                if (!res || res->status != 202) {
                    // `failed` counts failed GETs as well, so at most five POST failures are
                    // printed however many there are.
                    if (failed++ < 5)
                        std::cerr << "POST: " << (res ? res->status : 0) << (res ? res->body : "") << '\n';
                }
                at = Clock::now();
                const auto ranked = http->Get("/api/board?level=5");
                my_boards.push_back(msSince(at));
                if (!ranked || ranked->status != 200) ++failed;
            }
            // Timings are gathered per thread and merged once at the end, so the lock never falls
            // between two measured requests.
            const std::lock_guard lock(mutex);
            posts.insert(posts.end(), my_posts.begin(), my_posts.end());
            boards.insert(boards.end(), my_boards.begin(), my_boards.end());
        });
    }
    for (std::thread& t : threads) t.join();
    // Taken before waiting for verdicts. It spans the board GETs too, so submissions_per_s is the
    // rate of POST and GET pairs, not of POSTs alone.
    const double submit_s = msSince(start) / 1000.0;
    const double verdict_s = lastVerdict(*db, start);
    std::printf(
        "submissions_per_s %.0f\npost_p50_ms %.2f\npost_p99_ms %.2f\nboard_p50_ms %.2f\nboard_p99_ms %.2f\n"
        "last_verdict_s %.2f\nfailed %d\n",
        runs / submit_s, percentile(posts, 0.5), percentile(posts, 0.99), percentile(boards, 0.5),
        percentile(boards, 0.99), verdict_s, failed.load());
    return failed == 0 ? 0 : 1;
}

// Straight into the tables, as the verdicts would have left them.
int seed(const std::string& url, std::int64_t runs, std::int64_t players) {
    const auto database = ferundo::board::openDatabase(url);
    const auto db = database->connect();
    // The bulk inserts below may outlast a server's statement limit, so it is lifted for this
    // connection. SQLite has no such setting.
    if (!url.starts_with("sqlite:")) db->exec("SET statement_timeout = 0");
    ferundo::board::Transaction transaction(*db);
    const std::array<Param, 1> p{players};
    // The recursion counts from 0 to players - 1. Its first row does not depend on the bound, so
    // even a count of 0 inserts one player.
    db->exec(
        "INSERT INTO players (name, key_hash, claimed) WITH RECURSIVE n (i) AS (SELECT CAST(0 AS BIGINT) UNION ALL "
        "SELECT i + 1 FROM n WHERE i + 1 < $1) SELECT 'seed ' || CAST(i AS TEXT), 'x', 0 FROM n",
        p);
    const std::array<Param, 2> r{runs, players};
    // Everything follows from i, so the same arguments give the same rows. With 3 players, run 7
    // belongs to 'seed 1' on level 3 with 400 + 55433 = 55833 frames. If the number of players is
    // a multiple of 5, each player's runs all fall on a single level.
    db->exec(
        "INSERT INTO runs (id, name, level, submitted, status, frames, splits, script)"
        " WITH RECURSIVE n (i) AS (SELECT CAST(0 AS BIGINT) UNION ALL SELECT i + 1 FROM n WHERE i + 1 < $1)"
        " SELECT 'seed' || CAST(i AS TEXT), 'seed ' || CAST(i % $2 AS TEXT), 1 + i % 5, i, 'verified',"
        " 400 + (i * 7919) % 100000, '[]', '# seed' FROM n",
        r);
    // Ranks the verified runs of each level and name by fewest frames, then earliest submission,
    // then id, and keeps the first. A best row that is already there stays as it is.
    db->exec(
        "INSERT INTO best (level, name, id, frames, submitted) SELECT level, name, id, frames, submitted FROM"
        " (SELECT level, name, id, frames, submitted, ROW_NUMBER() OVER (PARTITION BY level, name"
        " ORDER BY frames, submitted, id) AS r FROM runs WHERE status = 'verified') ranked WHERE r = 1"
        " ON CONFLICT (level, name) DO NOTHING");
    transaction.commit();
    // Refreshes the planner's statistics after the bulk load. It has to follow the commit, because
    // PostgreSQL refuses VACUUM inside a transaction.
    db->exec(url.starts_with("sqlite:") ? "ANALYZE" : "VACUUM ANALYZE");
    return 0;
}

int read(int clients, int requests, int port) {
    std::atomic<int> next{0};
    std::mutex mutex;
    std::vector<double> all;
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            const auto http = client(port);
            std::vector<double> mine;
            for (int n = next++; n < requests; n = next++) {
                // Levels go round from 1 to 5, and each tenth request asks for a later page. Those
                // numbers are multiples of 5 too, so the paged requests all read level 1: n = 1230
                // asks for level 1 at offset 230.
                const std::string path = "/api/board?level=" + std::to_string(1 + n % 5) +
                                         (n % 10 == 0 ? "&offset=" + std::to_string(n % 1000) : "");
                const Clock::time_point at = Clock::now();
                const auto res = http->Get(path);
                mine.push_back(msSince(at));
                // A failed request is reported but its time still counts, and the exit code stays
                // 0.
                if (!res || res->status != 200) std::cerr << "failed: " << c << '\n';
            }
            const std::lock_guard lock(mutex);
            all.insert(all.end(), mine.begin(), mine.end());
        });
    }
    for (std::thread& t : threads) t.join();
    std::printf("board_p50_ms %.2f\nboard_p99_ms %.2f\n", percentile(all, 0.5), percentile(all, 0.99));
    return 0;
}

// Submits the copies one after another over one connection. The clock starts before the first
// POST, so verify_s covers submitting as well as verifying. The copy number in the first line
// keeps the scripts distinct.
int verify(const std::string& url, const std::string& script, int copies, int port) {
    const auto database = ferundo::board::openDatabase(url);
    const auto db = database->connect();
    const auto http = client(port);
    const Clock::time_point start = Clock::now();
    for (int n = 0; n < copies; ++n) {
        const auto res =
            http->Post("/api/runs",
                       nlohmann::json{{"name", "Verifier"},
                                      {"key", "0123456789abcdef0123456789abcdef"},
                                      {"script", "# start level 5, copy " + std::to_string(n) + "\n" + script}}
                           .dump(),
                       "application/json");
        if (!res || res->status != 202) {
            std::cerr << "verify: submission refused\n";
            return 1;
        }
    }
    std::printf("verify_s %.3f\n", lastVerdict(*db, start));
    return 0;
}

// Binds to `from` before connecting, so that the server sees that address as the client's. The
// local port is left at 0 for the kernel to choose. Returns -1 on failure with the socket closed;
// otherwise the caller must close it.
int connectFrom(const std::string& from, int port) {
    const int sock = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(sock);
        return -1;
    }
    return sock;
}

int slow(int port) {
    // The 500 sockets below, on top of the files already open, can exceed the usual soft limit, so
    // it is raised to the hard one.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    std::vector<int> idle, dribbling;
    // Spread over ten addresses, 50 connections each: i = 13 comes from 127.0.0.5. The first 400
    // stay silent, which makes 40 silent and 10 dribbling per address.
    for (int i = 0; i < 500; ++i) {
        const int sock = connectFrom("127.0.0." + std::to_string(2 + i % 10), port);
        if (sock < 0) throw std::runtime_error("cannot connect from 127.0.0.x");
        (i < 400 ? idle : dribbling).push_back(sock);
    }
    std::atomic<bool> done{false};
    std::thread dribble([&] {
        const std::string request = "GET /api/board HTTP/1.1\r\nHost: x\r\nX-Slow: ";
        // When the text runs out it starts again from its first byte. No blank line ever appears,
        // so the request headers never end and the server is kept waiting.
        for (std::size_t at = 0; !done; ++at) {
            // The server may have closed a connection by now; MSG_NOSIGNAL makes that a failed
            // send instead of a SIGPIPE that would end the program.
            for (const int sock : dribbling) send(sock, request.data() + at % request.size(), 1, MSG_NOSIGNAL);
            // One second in ten short sleeps, so that the join below does not wait long once
            // `done` is set.
            for (int i = 0; i < 10 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    // Gives the slow connections time to take hold before the first timed GET.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::vector<double> waits;
    for (int i = 0; i < 60; ++i) {
        const Clock::time_point start = Clock::now();
        // A new client for each GET, so each wait includes getting a connection accepted beside
        // the slow ones.
        httplib::Client http("127.0.0.1", port);
        http.set_read_timeout(30);
        const auto res = http.Get("/api/board?level=5");
        if (!res || res->status != 200) throw std::runtime_error("an honest GET was not answered");
        waits.push_back(msSince(start));
    }
    // The thread must have stopped before the sockets are closed, or it could send on a descriptor
    // that is no longer its own.
    done = true;
    dribble.join();
    for (const int sock : idle) close(sock);
    for (const int sock : dribbling) close(sock);
    std::printf("slow_p95_ms %.2f\nslow_max_ms %.2f\n", percentile(waits, 0.95), percentile(waits, 1.0));
    return 0;
}

}  // namespace

// Each command is matched by name and argument count; anything else prints the usage and returns
// 2. Exceptions, including those from numbers that do not parse, end in 1.
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() >= 5 && args[0] == "load") {
            std::vector<int> ports;
            for (std::size_t i = 4; i < args.size(); ++i) ports.push_back(std::stoi(args[i]));
            return load(args[1], std::stoi(args[2]), std::stoi(args[3]), ports, readAll(FERUNDO_CUP));
        }
        if (args.size() == 4 && args[0] == "seed") return seed(args[1], std::stoll(args[2]), std::stoll(args[3]));
        if (args.size() == 4 && args[0] == "read")
            return read(std::stoi(args[1]), std::stoi(args[2]), std::stoi(args[3]));
        if (args.size() == 2 && args[0] == "slow") return slow(std::stoi(args[1]));
        if (args.size() == 5 && args[0] == "verify") {
            return verify(args[1], readAll(args[2]), std::stoi(args[3]), std::stoi(args[4]));
        }
    } catch (const std::exception& error) {
        std::cerr << "ferundo_board_load: " << error.what() << '\n';
        return 1;
    }
    std::cerr << "usage: see the comment at the top of bench/board_load.cpp\n";
    return 2;
}
