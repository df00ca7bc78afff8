// The split feed against a split timer's server of the test's own.
#include <gtest/gtest.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <thread>
#include <optional>
#include <string>
#include <algorithm>

#include "desktop/race/split_feed.hpp"
#include "tests/support/loopback.hpp"
#include "tests/support/wait.hpp"

namespace ferundo {
namespace {

// A split timer's server of the test's own on 127.0.0.1, with Windows' sockets too.
using testing::closeTestSocket;
using testing::NO_SOCKET;
using testing::TestSocket;
class TestServer {
public:
    TestServer() { socket_ = testing::listenOnLoopback(port_); }
    ~TestServer() {
        if (client_ != NO_SOCKET) closeTestSocket(client_);
        closeTestSocket(socket_);
#ifdef _WIN32
        WSACleanup();
#endif
    }
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;
    ServerAddress address() const { return {"127.0.0.1", std::to_string(port_)}; }
    // Everything the client sends until it closes.
    std::string readAll() {
        client_ = ::accept(socket_, nullptr, nullptr);
        std::string text;
        char block[4096];
        for (int n; (n = static_cast<int>(::recv(client_, block, sizeof block, 0))) > 0;)
            text.append(block, static_cast<std::size_t>(n));
        return text;
    }

private:
    TestSocket socket_ = NO_SOCKET;
    TestSocket client_ = NO_SOCKET;
    int port_ = 0;
};

TEST(SplitServer, AServerHearsExactlyTheLinesSent) {
    TestServer server;
    std::thread reader;
    std::string heard;
    {
        SplitServer feed(server.address());
        reader = std::thread([&] { heard = server.readAll(); });
        feed.send("starttimer\r\n");
        feed.send("setgametime 0.01\r\n");
        testing::waitUntil([&] {
            feed.pump();
            return feed.connected();
        });
        EXPECT_TRUE(feed.connected());
        feed.send("split\r\n");
    }
    reader.join();
    EXPECT_EQ(heard, "initgametime\r\nstarttimer\r\nsetgametime 0.01\r\nsplit\r\n");
}

TEST(SplitServer, AServerThatNeverReadsIsDroppedAndNeverWaitedFor) {
    TestServer server;  // listens, never accepts nor reads
    SplitServer feed(server.address());
    const std::string line(1000, 'x');
    ::testing::internal::CaptureStderr();
    // Each send returns at once: were one to wait, this would never end.
    int sent = 0;
    for (; sent < 100000 && !feed.dropped(); ++sent) feed.send(line);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(feed.dropped());
    EXPECT_NE(said.find("reads too slowly"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
    feed.send(line);  // dropped: nothing more, not a word more
}

TEST(SplitServer, AServerThatIsNotThereIsOneLine) {
    int port = 0;
    {
        TestServer gone;
        port = std::stoi(gone.address().port);
    }
    ::testing::internal::CaptureStderr();
    SplitServer feed({"127.0.0.1", std::to_string(port)});
    testing::waitUntil([&] {
        feed.send("split\r\n");
        return feed.dropped();
    });
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(feed.dropped());
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

TEST(SplitServer, Addresses) {
    struct Case {
        const char* text;
        std::optional<std::pair<std::string, std::string>> address;
    };
    using P = std::pair<std::string, std::string>;
    for (const Case& c :
         {Case{"localhost:16834", P{"localhost", "16834"}}, Case{"127.0.0.1:1", P{"127.0.0.1", "1"}},
          Case{"[::1]:16834", P{"::1", "16834"}}, Case{"::1:16834", std::nullopt}, Case{"host", std::nullopt},
          Case{":16834", std::nullopt}, Case{"host:", std::nullopt}, Case{"host:0", std::nullopt},
          Case{"host:65536", std::nullopt}, Case{"host:65535", P{"host", "65535"}}, Case{"host:12a", std::nullopt},
          Case{"[]:5", std::nullopt}}) {
        const auto address = serverAddress(c.text);
        ASSERT_EQ(address.has_value(), c.address.has_value()) << c.text;
        if (address) {
            EXPECT_EQ(P(address->host, address->port), *c.address) << c.text;
        }
    }
}

}  // namespace
}  // namespace ferundo
