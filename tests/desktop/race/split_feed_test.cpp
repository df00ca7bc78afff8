// The split feed against a split timer's server of the test's own.
#include <gtest/gtest.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/race/split_feed.hpp"
#include "game/frame.hpp"
#include "script/script.hpp"
#include "script/script_frames.hpp"
#include "tests/support/loopback.hpp"
#include "tests/support/race_support.hpp"
#include "race/run_text.hpp"
#include "tests/support/support.hpp"
#include "tests/support/wait.hpp"

namespace ferundo {
namespace {

using testing::closeTestSocket;
using testing::NO_SOCKET;
using testing::TestSocket;

#ifdef _WIN32
// Runs the split feed against a TCP server on the loopback and checks the text that server
// received. PlayedRun steps a scripted game and its clock, the test hands each frame to SplitFeed,
// and TestServer's own thread stores what arrives, one string a connection, under a mutex. Loops
// that wait for the feed to connect keep stepping it, while the server moves by itself. Whole
// transcripts are compared only after the feed is destroyed and the server has seen the close. The
// SplitServer tests drive the connection alone through pump and send, and check its retries, its
// messages on stderr and the parsing of addresses.
int pollOne(TestSocket s, int ms) {
    WSAPOLLFD p{s, POLLIN, 0};
    return WSAPoll(&p, 1, ms);
}
#else
// Above zero when a connection, data or the peer's close is waiting, 0 when ms pass without one,
// below zero on an error.
int pollOne(TestSocket s, int ms) {
    pollfd p{s, POLLIN, 0};
    return ::poll(&p, 1, ms);
}
#endif

// A split timer's server of the test's own on 127.0.0.1: it takes one
// connection after another and keeps what each heard.
class TestServer {
public:
    TestServer() {
        socket_ = testing::listenOnLoopback(port_);
        // Started in the body, not in the initializer list: serve uses stop_, drop_ and mutex_,
        // which are declared after thread_ and would not exist yet. The port is known by then too.
        thread_ = std::thread([this] { serve(); });
    }
    ~TestServer() {
        // The thread polls socket_, so it must have ended before the socket is closed. Its waits
        // last 10 ms at most, so it soon sees the flag.
        stop_ = true;
        thread_.join();
        closeTestSocket(socket_);
#ifdef _WIN32
        WSACleanup();
#endif
    }
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;
    int port() const { return port_; }
    ServerAddress address() const { return {"127.0.0.1", std::to_string(port_)}; }
    // What each connection heard so far.
    std::vector<std::string> heard() {
        const std::lock_guard lock(mutex_);
        return heard_;
    }
    // Also true before the first connection, so a test that has not yet seen one must ask for a
    // non-empty heard() as well.
    bool closedAll() {
        const std::lock_guard lock(mutex_);
        return !open_;
    }
    // Closes the connection it is on, as a timer restarted would.
    void dropClient() { drop_ = true; }

private:
    void serve() {
        while (!stop_) {
            // A short poll instead of a blocking accept, so that stop_ is seen even when nobody
            // connects.
            if (pollOne(socket_, 10) <= 0) continue;
            const TestSocket client = ::accept(socket_, nullptr, nullptr);
            {
                const std::lock_guard lock(mutex_);
                // The entry and open_ change under one lock, so no reader finds a new connection
                // that already counts as closed. The entry is there before any text arrives.
                heard_.emplace_back();
                open_ = true;
            }
            char block[4096];
            while (!stop_ && !drop_) {
                if (pollOne(client, 10) <= 0) continue;
                const int n = static_cast<int>(::recv(client, block, sizeof block, 0));
                // 0 is the peer's close and a negative number an error; either ends this
                // connection, and the server goes back to accepting.
                if (n <= 0) break;
                // Locked only after recv. The bytes are appended as they come, since TCP may cut a
                // line anywhere between two reads.
                const std::lock_guard lock(mutex_);
                heard_.back().append(block, static_cast<std::size_t>(n));
            }
            // One drop ends one connection. Asked for while no client is on, it would end the next
            // one at once.
            drop_ = false;
            closeTestSocket(client);
            const std::lock_guard lock(mutex_);
            // Set after the last append, so once closedAll() is true again the text of that
            // connection is complete.
            open_ = false;
        }
    }
    TestSocket socket_ = NO_SOCKET;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false}, drop_{false};
    std::mutex mutex_;
    // One entry a connection, in the order accepted; guarded by mutex_, as is open_.
    std::vector<std::string> heard_;
    bool open_ = false;
};

// Until `done`, doing `each` between the asks.
bool until(
    const std::function<bool()>& done, const std::function<void()>& each = [] {}) {
    // The condition is asked before the step, so no further frame is fed once it holds.
    return testing::waitUntil([&] {
        if (done()) return true;
        each();
        return false;
    });
}

// A run of a script, frame by frame, with its clock.
struct PlayedRun {
    explicit PlayedRun(const std::string& text, int level = 5)
        : script(parseScript(text)), game(testing::caption(), level), clock(game), frames(script) {}
    // One frame; false at the script's end.
    bool step(std::optional<Split>& split) {
        const FrameInput* input = frames.next();
        if (input == nullptr) return false;
        // The game moves first: the clock then counts the frame just played, and a split belongs
        // to that frame.
        stepFrame(game, *input);
        split = clock.stepped(game);
        return true;
    }
    // Members are built in the order declared here: clock is made from game and frames from
    // script, so each must follow its source.
    Script script;
    Game game;
    RunClock clock;
    ScriptFrames frames;
};

// Splits are numbered from the run's first level, so a run starting on level 5 names it split 0.
constexpr const char* HELLO = "reset\r\nsetsplitname 0 Level 5\r\n";

TEST(SplitFeed, ATimerHearsTheRunWithAResetFirstAndLast) {
    TestServer server;
    {
        PlayedRun run(testing::cupRun());
        SplitFeed feed(server.address());
        // Connects before the first frame is played. The clock stands still meanwhile, so the
        // timer is started by frame 1 and not in the middle of the run.
        ASSERT_TRUE(until([&] { return feed.state() == FeedState::connected; },
                          [&] { feed.stepped(run.clock, std::nullopt); }));
        std::optional<Split> split;
        while (run.step(split)) feed.stepped(run.clock, split);
    }
    ASSERT_TRUE(until([&] { return server.closedAll() && !server.heard().empty(); }));
    // A frame is 0.01 s. The time goes out at frame 1, at each full second (frames 100, 200 and
    // 300) and at the finish, frame 393, just before its split.
    EXPECT_EQ(server.heard(), std::vector<std::string>{std::string(HELLO) +
                                                       "starttimer\r\nalwayspausegametime\r\nsetgametime 0.01\r\n"
                                                       "setgametime 1.00\r\nsetgametime 2.00\r\nsetgametime 3.00\r\n"
                                                       "setgametime 3.93\r\nsplit\r\nreset\r\n"});
}

TEST(SplitFeed, ATimerRestartedMidRunIsToldTheRunSoFar) {
    TestServer server;
    {
        PlayedRun run(testing::cupRun());
        SplitFeed feed(server.address());
        std::optional<Split> split;
        while (run.clock.frames() < 150 && run.step(split)) feed.stepped(run.clock, split);
        ASSERT_EQ(feed.state(), FeedState::connected);
        // Waits until the server has read up to 1.00; dropped earlier, it could lose text already
        // sent and the first transcript would vary.
        ASSERT_TRUE(
            until([&] { return !server.heard().empty() && server.heard()[0].ends_with("setgametime 1.00\r\n"); }));
        server.dropClient();
        // Frames go on while the timer is away; held at 1.50 s so that the catching up is known to the frame.
        ::testing::internal::CaptureStderr();
        // Both halves are needed: before the drop is noticed the feed still counts as connected,
        // and the server counts a connection at its accept, perhaps before the feed knows of it.
        ASSERT_TRUE(until([&] { return server.heard().size() == 2 && feed.state() == FeedState::connected; },
                          [&] { feed.stepped(run.clock, std::nullopt); }));
        const std::string said = ::testing::internal::GetCapturedStderr();
        // One line for the lost connection, however many frames pass while it is away.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        while (run.step(split)) feed.stepped(run.clock, split);
    }
    ASSERT_TRUE(until([&] { return server.closedAll(); }));
    const auto heard = server.heard();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0],
              std::string(HELLO) + "starttimer\r\nalwayspausegametime\r\nsetgametime 0.01\r\nsetgametime 1.00\r\n");
    // The new connection gets the greeting again and the present time, 1.50, not the times sent
    // before; from 2.00 on it hears the usual lines.
    EXPECT_EQ(heard[1], std::string(HELLO) +
                            "starttimer\r\nalwayspausegametime\r\nsetgametime 1.50\r\n"
                            "setgametime 2.00\r\nsetgametime 3.00\r\nsetgametime 3.93\r\nsplit\r\nreset\r\n");
}

TEST(SplitFeed, ATimerConnectingAfterTheFinishHearsTheWholeRun) {
    PlayedRun run(testing::recorded(testing::scriptFile("all-levels.txt"), 1), 1);
    std::optional<Split> split;
    while (run.step(split)) {
    }
    // Without a finish the comparison below could hold for a run with too few splits.
    ASSERT_TRUE(run.clock.finish());
    std::string expected = "reset\r\n";
    for (int level = 1; level <= 5; ++level) {
        expected += "setsplitname " + std::to_string(level - 1) + " Level " + std::to_string(level) + "\r\n";
    }
    expected += "starttimer\r\nalwayspausegametime\r\n";
    // Each split's own time goes before it, so the timer records that time and not the moment of
    // connecting.
    for (const Split& s : run.clock.splits()) expected += "setgametime " + gameSeconds(s.frames) + "\r\nsplit\r\n";
    EXPECT_EQ(SplitLines::greeting(run.clock), expected);
    EXPECT_EQ(run.clock.splits().size(), 5u);
}

// A name that resolves to ::1 first, where nothing listens (Windows' localhost
// for a timer on IPv4 only), then to the server.
Endpoint endpointOf(int family, const char* address, int port) {
    if (family == AF_INET6) {
        sockaddr_in6 at{};
        at.sin6_family = AF_INET6;
        at.sin6_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET6, address, &at.sin6_addr);
        // The address travels as raw bytes with an explicit size, since it contains zero bytes
        // that would end a plain C string.
        return {AF_INET6, SOCK_STREAM, 0, std::string(reinterpret_cast<const char*>(&at), sizeof at)};
    }
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, address, &at.sin_addr);
    return {AF_INET, SOCK_STREAM, 0, std::string(reinterpret_cast<const char*>(&at), sizeof at)};
}

TEST(SplitFeed, EveryAddressOfTheNameIsTriedInTurn) {
    // The second server is there to stay unheard: the feed must stop at the first address that
    // answers.
    TestServer server, second;
    std::vector<Endpoint> given{endpointOf(AF_INET6, "::1", server.port()),
                                endpointOf(AF_INET, "127.0.0.1", server.port()),
                                endpointOf(AF_INET, "127.0.0.1", second.port())};
    std::string asked;
    // Captures by reference, so asked and given must outlive the feed, which the inner block sees
    // to.
    const Resolver resolver = [&](const ServerAddress& a, std::string&) {
        asked = a.host;
        return given;
    };
    {
        Game game(testing::caption());
        const RunClock clock(game);
        // The port 16834 is never dialled: the endpoints from the resolver carry their own.
        SplitFeed feed({"localhost", "16834"}, resolver);
        // The clock has counted no frame, so the greeting stands alone, without starttimer.
        ASSERT_TRUE(until([&] { return !server.heard().empty() && server.heard()[0] == HELLO; },
                          [&] { feed.stepped(clock, std::nullopt); }));
    }
    EXPECT_EQ(asked, "localhost");
    EXPECT_TRUE(second.heard().empty());
}

TEST(SplitFeed, ANameWithNoAddressIsOffAndOneLine) {
    ::testing::internal::CaptureStderr();
    SplitFeed feed({"nowhere", "1"}, [](const ServerAddress&, std::string& why) {
        why = "Name or service not known";
        return std::vector<Endpoint>{};
    });
    Game game(testing::caption());
    const RunClock clock(game);
    feed.stepped(clock, std::nullopt);
    const std::string said = ::testing::internal::GetCapturedStderr();
    // A name without addresses is given up for good, unlike a server that refuses, which is tried
    // again.
    EXPECT_EQ(feed.state(), FeedState::off);
    EXPECT_EQ(said, "ferundo: the split timer at nowhere:1 is left out: Name or service not known\n");
}

TEST(SplitServer, AServerThatNeverReadsIsLeftAndNeverWaitedFor) {
    int port = 0;
    const TestSocket listening = testing::listenOnLoopback(port);  // never accepts nor reads
    SplitServer feed({"127.0.0.1", std::to_string(port)});
    // The system completes the connection from the listening queue, so the feed connects though
    // nobody accepts.
    ASSERT_TRUE(until([&] { return feed.connected(); }, [&] { feed.pump(); }));
    // 100000 sends of 1000 bytes make 100 MB, more than the socket buffers take, so the loop below
    // ends by the feed leaving and not by its count.
    const std::string line(1000, 'x');
    ::testing::internal::CaptureStderr();
    // Each send returns at once: were one to wait, this would never end.
    for (int sent = 0; sent < 100000 && feed.connected(); ++sent) feed.send(line);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(feed.state(), FeedState::trying);
    EXPECT_NE(said.find("reads too slowly"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
    closeTestSocket(listening);
}

TEST(SplitServer, AServerThatIsNotThereIsTriedAgainAndOneLine) {
    int port = 0;
    // Opened and closed at once to get a port number where nothing listens.
    closeTestSocket(testing::listenOnLoopback(port));
    ::testing::internal::CaptureStderr();
    SplitServer feed({"127.0.0.1", std::to_string(port)});
    // Rounds of 0.5 s and 1 s go by.
    const auto until_time = std::chrono::steady_clock::now() + std::chrono::milliseconds(1700);
    // The first try and those after 0.5 s and 1 s fit into 1.7 s; the next would come at about 3.5
    // s. Several failures thus share the one line checked below.
    while (std::chrono::steady_clock::now() < until_time) {
        feed.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(feed.state(), FeedState::trying);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("does not answer"), std::string::npos) << said;
}

TEST(SplitServer, TriesAgainAfterHalfASecondDoublingToFive) {
    using std::chrono::milliseconds;
    const std::vector<milliseconds> waits{milliseconds(500),  milliseconds(1000), milliseconds(2000),
                                          milliseconds(4000), milliseconds(5000), milliseconds(5000)};
    // Failed tries are counted from 1: the fourth gives 4000 ms, and the fifth would give 8000 but
    // is held at 5000.
    for (std::size_t i = 0; i < waits.size(); ++i) EXPECT_EQ(SplitServer::backOff(static_cast<int>(i) + 1), waits[i]);
    // Doubled 39 times, 500 ms would be far past 32 bits; the limit must hold there too.
    EXPECT_EQ(SplitServer::backOff(40), milliseconds(5000));
}

TEST(SplitServer, Addresses) {
    struct Case {
        const char* text;
        std::optional<std::pair<std::string, std::string>> address;
    };
    using P = std::pair<std::string, std::string>;
    // An IPv6 host needs brackets, which are stripped; without them its colons leave the port
    // unclear and it is refused. Ports run from 1 to 65535 and must be digits to the end.
    for (const Case& c :
         {Case{"localhost:16834", P{"localhost", "16834"}}, Case{"127.0.0.1:1", P{"127.0.0.1", "1"}},
          Case{"[::1]:16834", P{"::1", "16834"}}, Case{"::1:16834", std::nullopt}, Case{"host", std::nullopt},
          Case{":16834", std::nullopt}, Case{"host:", std::nullopt}, Case{"host:0", std::nullopt},
          Case{"host:65536", std::nullopt}, Case{"host:65535", P{"host", "65535"}}, Case{"host:12a", std::nullopt},
          Case{"[]:5", std::nullopt}}) {
        const auto address = serverAddress(c.text);
        // Once both agree, a present address means the expected one is present too, so both may be
        // dereferenced below.
        ASSERT_EQ(address.has_value(), c.address.has_value()) << c.text;
        if (address) {
            EXPECT_EQ(P(address->host, address->port), *c.address) << c.text;
        }
    }
}

}  // namespace
}  // namespace ferundo
