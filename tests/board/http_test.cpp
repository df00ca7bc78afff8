// ferundo-board's HTTP as a hostile client and a host meet it: framing,
// caps on bodies and memory, slow clients, proxies, health, metrics and the
// page's files, each against a real board on 127.0.0.x.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>

#include "board/addresses.hpp"
#include "board/database.hpp"
#include "servers.hpp"

namespace ferundo::testing {
namespace {

const std::string KEY = "0123456789abcdef0123456789abcdef";
using Clock = std::chrono::steady_clock;

// A connection from a loopback address of the test's choice.
int connectFrom(const std::string& from, int port) {
    const int sock = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    if (bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        close(sock);
        return -1;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(sock);
        return -1;
    }
    timeval wait{30, 0};  // far past any answer's time; a board that never closes fails here
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    return sock;
}

struct Exchange {
    std::string reply;
    bool closed = false;  // the board closed the connection
};

// Bytes sent as they are, and all that comes back until the board closes
// the connection (or, when `then` is given, until it answers that much).
Exchange exchange(int port, const std::string& request, std::size_t answers = 0) {
    Exchange result;
    const int sock = connectFrom("127.0.0.1", port);
    if (sock < 0) return result;
    send(sock, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[8192];
    for (;;) {
        const ssize_t n = recv(sock, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            result.closed = true;
            break;
        }
        if (n < 0) break;
        result.reply.append(buffer, static_cast<std::size_t>(n));
        if (answers > 0) {
            std::size_t count = 0;
            for (std::size_t at = 0; (at = result.reply.find("HTTP/1.1 ", at)) != std::string::npos; at += 9) ++count;
            if (count >= answers && result.reply.ends_with("}")) break;
        }
    }
    close(sock);
    return result;
}

std::size_t answers(const std::string& reply) {
    std::size_t count = 0;
    for (std::size_t at = 0; (at = reply.find("HTTP/1.1 ", at)) != std::string::npos; at += 9) ++count;
    return count;
}

// A line of /proc/PID/status, in kB or as counted.
std::int64_t status(pid_t pid, const std::string& field) {
    std::istringstream lines(readFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(field + ":")) return std::stoll(line.substr(field.size() + 1));
    }
    return -1;
}

void moreFiles() {
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
}

std::string gunzip(const std::string& packed) {
    z_stream stream{};
    inflateInit2(&stream, 15 + 16);
    std::string out;
    char buffer[65536];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = static_cast<uInt>(packed.size());
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    inflateEnd(&stream);
    return result == Z_STREAM_END ? out : "<not gzip>";
}

// Whether the log has an access line that begins so and ends with its milliseconds.
bool accessLine(const std::string& log, const std::string& start) {
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with(start) || !line.ends_with(" ms")) continue;
        const std::string ms = line.substr(start.size(), line.size() - start.size() - 3);
        if (!ms.empty() && ms.find_first_not_of("0123456789.") == std::string::npos) return true;
    }
    return false;
}

class BoardHttp : public ::testing::Test {
protected:
    std::unique_ptr<BoardProcess> start(std::vector<std::string> args = {}) {
        args.insert(args.begin(), {"--database", "sqlite:" + (dir_.path() / "board.sqlite").string()});
        return std::make_unique<BoardProcess>(dir_.path(), args);
    }
    std::int64_t runs() {
        const auto database = board::openDatabase("sqlite:" + (dir_.path() / "board.sqlite").string());
        return std::stoll(*database->connect()->exec("SELECT COUNT(*) FROM runs").rows.at(0).at(0));
    }
    TempDir dir_;
};

// Each request framed two ways (or badly) is refused and its connection
// closed, so that nothing after it, read the other way, is taken as a
// request of its own; one request read is one request answered.
TEST_F(BoardHttp, RefusesAmbiguousFramingAndClosesTheConnection) {
    const auto board = start({"--rate-limit", "0"});
    const std::string head = "POST /api/runs HTTP/1.1\r\nHost: x\r\n";
    const std::string smuggled = "GET /api/board HTTP/1.1\r\nHost: x\r\n\r\n";
    struct Case {
        std::string what, request;
    };
    const std::vector<Case> cases = {
        {"Content-Length with chunked",
         head + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + smuggled},
        {"chunked with Content-Length",
         head + "Transfer-Encoding: chunked\r\nContent-Length: 40\r\n\r\n0\r\n\r\n" + smuggled},
        {"two differing Content-Lengths", head + "Content-Length: 2\r\nContent-Length: 40\r\n\r\n{}" + smuggled},
        {"two equal Content-Lengths", head + "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}" + smuggled},
        {"a list in Content-Length", head + "Content-Length: 2, 40\r\n\r\n{}" + smuggled},
        {"a signed Content-Length", head + "Content-Length: +2\r\n\r\n{}" + smuggled},
        {"a coding before chunked", head + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n" + smuggled},
        {"a chunk size not hexadecimal", head + "Transfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n" + smuggled},
        {"a chunk longer than its size", head + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}}}\r\n0\r\n\r\n" + smuggled},
    };
    for (const Case& c : cases) {
        const Exchange result = exchange(board->port(), c.request);
        EXPECT_TRUE(result.reply.starts_with("HTTP/1.1 400")) << c.what << ": " << result.reply;
        // The request after it never answered (libmicrohttpd's own 400s repeat their head, so no count).
        EXPECT_EQ(result.reply.find("HTTP/1.1 200"), std::string::npos) << c.what << ": " << result.reply;
        EXPECT_EQ(result.reply.find("\"runs\""), std::string::npos) << c.what << ": " << result.reply;
        EXPECT_TRUE(result.closed) << c.what;
    }
    // Framed once and plainly, two requests on one connection are two answers.
    const Exchange pipelined = exchange(board->port(), head + "Content-Length: 2\r\n\r\n{}" + smuggled, 2);
    EXPECT_EQ(answers(pipelined.reply), 2u) << pipelined.reply;
    EXPECT_TRUE(pipelined.reply.starts_with("HTTP/1.1 400")) << pipelined.reply;  // {} is no run
    EXPECT_NE(pipelined.reply.find("HTTP/1.1 200"), std::string::npos) << pipelined.reply;
    EXPECT_EQ(runs(), 0);
    EXPECT_TRUE(board->alive());
}

// A chunked body past the cap is cut as it comes, and many bodies at once
// within the cap wait their turn (503) rather than all being held.
TEST_F(BoardHttp, BodiesOfAnyFramingStayWithinTheMemoryCaps) {
    // All 40 from one address at once: past the usual 32, some would be cut unanswered.
    const auto board = start({"--rate-limit", "0", "--verifiers", "1", "--connections-per-address", "64"});
    {
        const int sock = connectFrom("127.0.0.1", board->port());
        ASSERT_GE(sock, 0);
        const std::string head = "POST /api/runs HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
        send(sock, head.data(), head.size(), MSG_NOSIGNAL);
        const std::string chunk = "100000\r\n" + std::string(0x100000, ' ') + "\r\n";
        int sent = 0;
        for (; sent < 64; ++sent) {
            if (send(sock, chunk.data(), chunk.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(chunk.size())) break;
        }
        send(sock, "0\r\n\r\n", 5, MSG_NOSIGNAL);
        std::string reply;
        char buffer[4096];
        for (ssize_t n; (n = recv(sock, buffer, sizeof buffer, 0)) > 0;)
            reply.append(buffer, static_cast<std::size_t>(n));
        close(sock);
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 413")) << sent << " MB sent: " << reply.substr(0, 200);
    }
    // 40 bodies of 24 MB at once, each a JSON body as large as the board takes.
    std::string script = "# start level 5\\n";
    while (script.size() < 23'900'000) script += "\\u0020";
    const std::string body = "{\"name\": \"\", \"key\": \"" + KEY + "\", \"script\": \"" + script + "\"}";
    const std::string request =
        "POST /api/runs HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    std::mutex mutex;
    std::map<std::string, int> statuses;
    std::vector<std::thread> clients;
    for (int i = 0; i < 40; ++i) {
        clients.emplace_back([&] {
            const int sock = connectFrom("127.0.0.1", board->port());
            if (sock < 0) return;
            send(sock, request.data(), request.size(), MSG_NOSIGNAL);
            std::string reply;
            char buffer[4096];
            for (ssize_t n;
                 (n = recv(sock, buffer, sizeof buffer, 0)) > 0 && reply.find("\r\n\r\n") == std::string::npos;) {
                reply.append(buffer, static_cast<std::size_t>(n));
            }
            close(sock);
            const std::lock_guard lock(mutex);
            ++statuses[reply.substr(0, 12)];
            if (reply.starts_with("HTTP/1.1 503")) {
                EXPECT_NE(reply.find("Retry-After: "), std::string::npos) << reply;
            }
        });
    }
    for (std::thread& client : clients) client.join();
    std::string seen;
    for (const auto& [status, count] : statuses) seen += "[" + status + "] " + std::to_string(count) + " ";
    // Each read whole is refused for its empty name; the rest wait.
    EXPECT_GT(statuses["HTTP/1.1 422"], 0) << seen;
    EXPECT_GT(statuses["HTTP/1.1 503"], 0) << seen;
    EXPECT_EQ(statuses["HTTP/1.1 422"] + statuses["HTTP/1.1 503"], 40) << seen;
    const std::int64_t peak = status(board->pid(), "VmHWM");
    EXPECT_GT(peak, 0);
    EXPECT_LE(peak, 256 * 1024) << "kB at the peak";
    std::cout << "peak resident: " << peak / 1024 << " MB; " << seen << '\n';
    EXPECT_EQ(board->client()->Get("/api/health")->status, 200);
    EXPECT_EQ(runs(), 0);
}

// 400 connections sending nothing and 100 sending a byte a second, from ten
// addresses, hold no thread: honest reads are answered meanwhile.
TEST_F(BoardHttp, SlowAndSilentClientsHoldNoThread) {
    moreFiles();
    const auto board = start({"--connections-per-address", "64", "--verifiers", "1"});
    std::vector<int> idle, dribbling;
    for (int i = 0; i < 500; ++i) {
        const int sock = connectFrom("127.0.0." + std::to_string(2 + i % 10), board->port());
        ASSERT_GE(sock, 0) << i;
        (i < 400 ? idle : dribbling).push_back(sock);
    }
    std::atomic<bool> done{false};
    std::thread dribble([&] {
        const std::string request = "GET /api/board HTTP/1.1\r\nHost: x\r\nX-Slow: ";
        for (std::size_t at = 0; !done; ++at) {
            for (const int sock : dribbling) send(sock, request.data() + at % request.size(), 1, MSG_NOSIGNAL);
            for (int i = 0; i < 10 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    // The board holds them all, on its few threads. Its event loops accept
    // side by side, so a count is waited for before the next step relies on it.
    const auto holds = [&](long open) {
        const std::string name = "\nferundo_board_open_connections ";
        for (int i = 0; i < 600; ++i) {
            const auto metrics = board->client()->Get("/metrics");
            const std::size_t at = metrics ? metrics->body.find(name) : std::string::npos;
            if (at != std::string::npos && std::stol(metrics->body.substr(at + name.size())) >= open) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    };
    ASSERT_TRUE(holds(500));
    // One address past its share (64; 50 are open) is closed unanswered. Asked at
    // once: a silent connection is closed after 10 s, and then the share has room.
    for (int i = 0; i < 14; ++i) {
        const int more = connectFrom("127.0.0.2", board->port());
        ASSERT_GE(more, 0);
        idle.push_back(more);
    }
    ASSERT_TRUE(holds(514));
    for (const bool past : {true, false}) {
        const int extra = connectFrom(past ? "127.0.0.2" : "127.0.0.12", board->port());
        ASSERT_GE(extra, 0);
        const std::string ask = "GET /api/health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
        send(extra, ask.data(), ask.size(), MSG_NOSIGNAL);
        char reply[16] = {};
        const ssize_t n = recv(extra, reply, sizeof reply - 1, 0);
        if (past) {
            EXPECT_LE(n, 0) << "the 65th connection from one address was answered: " << reply;
        } else {
            EXPECT_TRUE(std::string(reply).starts_with("HTTP/1.1 200")) << "another address's was not";
        }
        close(extra);
    }
    const std::int64_t threads = status(board->pid(), "Threads");
    EXPECT_LE(threads, 24) << "threads with 500 connections open";
    std::vector<double> waits;
    for (int i = 0; i < 60; ++i) {
        const auto started = Clock::now();
        const auto client = board->client();
        const auto res = client->Get("/api/board?level=5");
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        ASSERT_TRUE(res) << "request " << i;
        EXPECT_EQ(res->status, 200);
        // A bound far above what any machine needs, not a measure of speed.
        EXPECT_LT(ms, 10'000) << "request " << i;
        waits.push_back(ms);
    }
    done = true;
    dribble.join();
    for (const int sock : idle) close(sock);
    for (const int sock : dribbling) close(sock);
    std::sort(waits.begin(), waits.end());
    std::cout << "honest GET /api/board beside 500 slow clients: p50 " << waits[30] << " ms, p95 " << waits[56]
              << " ms, max " << waits.back() << " ms; " << threads << " threads\n";
    EXPECT_TRUE(board->alive());
}

// The client behind a trusted proxy is whom it forwarded for; anyone else's
// X-Forwarded-For is ignored, and IPv6 clients count by their /64.
TEST_F(BoardHttp, RateLimitCountsTheForwardedClientOnlyFromATrustedProxy) {
    const auto limited = [](BoardProcess& board, const std::string& forwarded) {
        const auto client = board.client();
        const auto res = client->Post("/api/runs", {{"X-Forwarded-For", forwarded}}, "{}", "application/json");
        return res ? res->status : 0;
    };
    {
        const auto board = start({"--rate-limit", "2", "--trusted-proxy", "127.0.0.0/8"});
        EXPECT_EQ(limited(*board, "203.0.113.5"), 400);
        EXPECT_EQ(limited(*board, "198.51.100.1, 203.0.113.5"), 400);  // the left one is the client's word
        EXPECT_EQ(limited(*board, "203.0.113.5"), 429);
        EXPECT_EQ(limited(*board, "203.0.113.6, 127.0.0.9"), 400);  // a trusted hop passed by
        EXPECT_EQ(limited(*board, "2001:db8::1"), 400);
        EXPECT_EQ(limited(*board, "2001:db8::ffff"), 400);
        EXPECT_EQ(limited(*board, "[2001:db8::ff00:0:0:2]:4711"), 429);  // the same /64
        EXPECT_EQ(limited(*board, "2001:db8:0:1::1"), 400);
        const std::string line = "ferundo-board: 203.0.113.6 POST /api/runs 400 ";
        EXPECT_NE(board->errorsWith(line).find(line), std::string::npos) << board->errors();
    }
    {
        const auto board = start({"--rate-limit", "2"});
        EXPECT_EQ(limited(*board, "203.0.113.5"), 400);
        EXPECT_EQ(limited(*board, "203.0.113.6"), 400);
        EXPECT_EQ(limited(*board, "203.0.113.7"), 429);  // one peer, whatever it claims
        const std::string line = "ferundo-board: 127.0.0.1 POST /api/runs 429 ";
        EXPECT_NE(board->errorsWith(line).find(line), std::string::npos) << board->errors();
    }
}

TEST(BoardAddresses, TheClientIsTheRightMostUntrustedHop) {
    board::Proxies proxies;
    for (const char* network : {"10.0.0.0/8", "192.0.2.7", "fd00::/8"})
        proxies.trusted.push_back(*board::parseNetwork(network));
    const auto peer = [](const char* text) { return *board::parseAddress(text); };
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"10.1.2.3", "203.0.113.5", "203.0.113.5"},
        {"10.1.2.3", "1.1.1.1, 203.0.113.5, 10.9.9.9", "203.0.113.5"},
        {"10.1.2.3", "1.1.1.1,203.0.113.5,192.0.2.7", "203.0.113.5"},
        {"10.1.2.3", "10.0.0.1, 10.0.0.2", "10.0.0.1"},  // every hop a proxy: the farthest
        {"10.1.2.3", "", "10.1.2.3"},
        {"10.1.2.3", "203.0.113.5, garbage", "10.1.2.3"},
        {"10.1.2.3", "203.0.113.5, nonsense, 10.0.0.4", "10.0.0.4"},
        {"11.0.0.1", "203.0.113.5", "11.0.0.1"},    // not a proxy of ours
        {"192.0.2.8", "203.0.113.5", "192.0.2.8"},  // the next address to a trusted one
        {"fd12::1", "2001:db8::1", "2001:db8::1"},
        {"::ffff:10.0.0.1", "203.0.113.5", "203.0.113.5"},
    };
    for (const auto& [from, forwarded, client] : cases) {
        EXPECT_EQ(proxies.client(peer(from.c_str()), forwarded), client) << from << " / " << forwarded;
    }
    EXPECT_EQ(board::clientKey("2001:db8:1:2:3:4:5:6"), "2001:db8:1:2::/64");
    EXPECT_EQ(board::clientKey("203.0.113.5"), "203.0.113.5");
    for (const char* bad : {"10.0.0.0/33", "fd00::/129", "10.0.0.0/", "nowhere", "10.0.0.0/8x"}) {
        EXPECT_FALSE(board::parseNetwork(bad)) << bad;
    }
    EXPECT_TRUE(board::parseNetwork("10.255.0.0/9")->contains(peer("10.128.0.1")));
    EXPECT_FALSE(board::parseNetwork("10.255.0.0/9")->contains(peer("10.127.0.1")));
}

// The page's files: compressed where the browser takes gzip, a versioned
// file kept for ever, the rest asked again and answered 304 when unchanged.
TEST_F(BoardHttp, ServesThePageCompressedAndCachedByVersion) {
    const fs::path web = dir_.path() / "web";
    fs::create_directories(web);
    std::string page = "<!doctype html><title>ferundo</title>";
    for (int i = 0; i < 200; ++i) page += "<p>line " + std::to_string(i) + "</p>\n";
    writeFile(web / "index.html", page);
    writeFile(web / "page.js", "console.log('page');\n" + std::string(4000, ';'));
    writeFile(web / "sw.js", "self.addEventListener('fetch', () => {});\n" + std::string(4000, ' '));
    writeFile(web / ".hidden", "secret");
    const auto board = start({"--web", web.string()});
    const auto client = board->client();
    client->set_decompress(false);  // the bytes as sent
    const auto packed = client->Get("/page.js?v=1.2.3", {{"Accept-Encoding", "br, gzip"}});
    ASSERT_TRUE(packed);
    EXPECT_EQ(packed->status, 200);
    EXPECT_EQ(packed->get_header_value("Content-Encoding"), "gzip");
    EXPECT_NE(packed->get_header_value("Cache-Control").find("immutable"), std::string::npos);
    EXPECT_EQ(packed->get_header_value("Vary"), "Accept-Encoding");
    EXPECT_EQ(gunzip(packed->body), readFile(web / "page.js"));
    EXPECT_LT(packed->body.size(), 200u);
    for (const std::string encoding : {"gzip;q=0", "identity", "deflate", ""}) {
        const auto plain = client->Get("/page.js?v=1.2.3", {{"Accept-Encoding", encoding}});
        EXPECT_EQ(plain->get_header_value("Content-Encoding"), "") << encoding;
        EXPECT_EQ(plain->body, readFile(web / "page.js")) << encoding;
    }
    for (const std::string path : {"/", "/index.html", "/sw.js"}) {
        const auto first = client->Get(path, {{"Accept-Encoding", "gzip"}});
        ASSERT_TRUE(first) << path;
        EXPECT_EQ(first->get_header_value("Cache-Control"), "no-cache") << path;
        const std::string etag = first->get_header_value("ETag");
        EXPECT_FALSE(etag.empty()) << path;
        const auto again = client->Get(path, {{"Accept-Encoding", "gzip"}, {"If-None-Match", etag}});
        EXPECT_EQ(again->status, 304) << path;
        EXPECT_TRUE(again->body.empty()) << path;
        const auto since = client->Get(path, {{"If-Modified-Since", first->get_header_value("Last-Modified")}});
        EXPECT_EQ(since->status, 304) << path;
    }
    EXPECT_EQ(gunzip(client->Get("/", {{"Accept-Encoding", "gzip"}})->body), page);
    // A changed file is a new tag, and read anew.
    const std::string old_tag = client->Get("/sw.js")->get_header_value("ETag");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    writeFile(web / "sw.js", "// a new worker\n");
    const auto changed = client->Get("/sw.js", {{"If-None-Match", old_tag}});
    EXPECT_EQ(changed->status, 200);
    EXPECT_EQ(changed->body, "// a new worker\n");
    EXPECT_EQ(client->Get("/.hidden")->status, 404);
    EXPECT_EQ(client->Get("/missing.js")->status, 404);
}

// A board on either database: a file, or a database in a PostgreSQL
// cluster of the test's own.
class BoardHttpOn : public ::testing::TestWithParam<std::string> {
protected:
    std::unique_ptr<BoardProcess> start(std::vector<std::string> args) {
        std::string url = "sqlite:" + (dir_.path() / "board.sqlite").string();
        if (GetParam() == "postgresql") {
            cluster_ = std::make_unique<PgCluster>();
            cluster_->create("board");
            url = cluster_->url("board");
        }
        args.insert(args.begin(), {"--database", url});
        return std::make_unique<BoardProcess>(dir_.path(), args);
    }
    TempDir dir_;
    std::unique_ptr<PgCluster> cluster_;
};

// Health, metrics and the log, as an operator reads them.
TEST_P(BoardHttpOn, TellsItsHealthMetricsAndEachRequest) {
    const auto board = start({"--verifiers", "0", "--rate-limit", "0"});
    const auto client = board->client();
    const std::string script = "# start level 5\nmove 300 300\n20*\nclick 650 500\n100* D\n";
    for (const std::string name : {"Ann", "Bo"}) {
        const auto res = client->Post(
            "/api/runs", json{{"name", name}, {"key", KEY}, {"script", script + "# " + name + "\n"}}.dump(),
            "application/json");
        ASSERT_EQ(res->status, 202) << res->body;
    }
    const auto health = client->Get("/api/health");
    ASSERT_EQ(health->status, 200);
    const json state = json::parse(health->body);
    EXPECT_EQ(state["database"], "ok");
    EXPECT_EQ(state["queued"], 2);
    EXPECT_GE(state["oldest_queued_seconds"], 0);
    EXPECT_LE(state["oldest_queued_seconds"], 60);
    client->Get("/api/nothing");
    const auto metrics = client->Get("/metrics");
    ASSERT_EQ(metrics->status, 200);
    EXPECT_TRUE(metrics->get_header_value("Content-Type").starts_with("text/plain; version=0.0.4"));
    const std::string text = metrics->body;
    for (const std::string line :
         {"ferundo_board_requests_total{route=\"/api/runs\",status=\"202\"} 2\n",
          "ferundo_board_requests_total{route=\"/api/health\",status=\"200\"} 1\n",
          "ferundo_board_requests_total{route=\"other\",status=\"404\"} 1\n", "ferundo_board_queue_depth 2\n",
          "ferundo_board_open_connections 1\n", "ferundo_board_verification_seconds_count 0\n",
          "# TYPE ferundo_board_verification_seconds histogram\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    }
    const std::string log = board->errorsWith("GET /api/nothing 404 ");
    EXPECT_TRUE(accessLine(log, "ferundo-board: 127.0.0.1 GET /api/health 200 ")) << log;
    EXPECT_NE(log.find("ferundo-board: 127.0.0.1 POST /api/runs 202 "), std::string::npos) << log;
    // The log holds one line a request, whatever bytes the path was sent with.
    exchange(board->port(), "GET /a%0Dforged%0Aforged HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const std::string after = board->errorsWith("GET /a%0Dforged%0Aforged 404 ");
    EXPECT_EQ(after.find("\nforged"), std::string::npos) << after;
    EXPECT_EQ(after.find("\rforged"), std::string::npos) << after;
    EXPECT_NE(after.find("GET /a%0Dforged%0Aforged 404 "), std::string::npos) << after;
}

// A verifier's time lands in the histogram.
TEST_P(BoardHttpOn, CountsVerificationTimes) {
    const auto board = start({"--verifiers", "1", "--rate-limit", "0"});
    const auto client = board->client();
    const auto res = client->Post(
        "/api/runs", json{{"name", "Ann"}, {"key", KEY}, {"script", "# start level 5\nmove 300 300\n20*\n"}}.dump(),
        "application/json");
    ASSERT_EQ(res->status, 202);
    std::string text;
    for (int i = 0; i < 6000 && text.find("ferundo_board_verification_seconds_count 1\n") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        text = client->Get("/metrics")->body;
    }
    EXPECT_NE(text.find("ferundo_board_verification_seconds_bucket{le=\"+Inf\"} 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ferundo_board_queue_depth 0\n"), std::string::npos) << text;
}

std::string backEnd(const ::testing::TestParamInfo<std::string>& param) { return param.param; }
INSTANTIATE_TEST_SUITE_P(Databases, BoardHttpOn, ::testing::Values("sqlite", "postgresql"), backEnd);

// The database gone for a while: said once when it goes and once when it
// comes back, however many requests and verifier rounds meet it between.
TEST(BoardOutage, IsLoggedOnceAtItsStartAndOnceAtItsEnd) {
    TempDir dir;
    PgCluster cluster;
    cluster.create("board");
    BoardProcess board(dir.path(), {"--database", cluster.url("board"), "--verifiers", "2"});
    const auto client = board.client();
    ASSERT_EQ(client->Get("/api/health")->status, 200);
    cluster.stop();
    for (int i = 0; i < 30; ++i) {
        const auto health = client->Get("/api/health");
        ASSERT_TRUE(health);
        EXPECT_EQ(health->status, 503);
        EXPECT_EQ(json::parse(health->body)["database"], "unavailable");
        EXPECT_EQ(client->Get("/api/board")->status, 503);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_NE(client->Get("/metrics")->body.find("ferundo_board_database_up 0\n"), std::string::npos);
    cluster.start();
    int status = 0;
    for (int i = 0; i < 600 && status != 200; ++i) {
        status = client->Get("/api/health")->status;
        if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(status, 200);
    const std::string log = board.errors();
    const auto occurrences = [&](const std::string& text) {
        std::size_t count = 0;
        for (std::size_t at = 0; (at = log.find(text, at)) != std::string::npos; at += text.size()) ++count;
        return count;
    };
    EXPECT_EQ(occurrences("the database is unavailable"), 1u) << log;
    EXPECT_EQ(occurrences("the database answers again"), 1u) << log;
    // Beside the access log's lines, nothing else was said of it.
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const bool access = line.starts_with("ferundo-board: 127.0.0.1 ") &&
                            accessLine(line, line.substr(0, line.rfind(' ', line.size() - 4) + 1));
        EXPECT_TRUE(access || line.starts_with("ferundo-board: the database is unavailable: ") ||
                    line == "ferundo-board: the database answers again" ||
                    line.starts_with("ferundo-board: no page in "))
            << line;
    }
}

}  // namespace
}  // namespace ferundo::testing
