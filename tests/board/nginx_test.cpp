// The board behind Debian's nginx with the site the project ships
// (data/ferundo-board.nginx), over HTTPS with a certificate the test makes:
// the page and the API answer, the forwarded client is the one counted,
// and a body too large is refused at the edge.
#include <gtest/gtest.h>

#include "servers.hpp"

namespace ferundo::testing {
namespace {

// The shipped site, moved onto the test's addresses: nginx on 127.0.0.1,
// and its connections to the board from 127.0.0.2, the one proxy the board trusts.
std::string site(int tls_port, int board_port, const fs::path& dir) {
    std::string text = readFile(fs::path(FERUNDO_SOURCE_DIR) / "data/ferundo-board.nginx");
    const auto replace = [&](const std::string& what, const std::string& with) {
        if (text.find(what) == std::string::npos) throw std::runtime_error("the site no longer has " + what);
        for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size()) {
            text.replace(at, what.size(), with);
        }
    };
    replace("server 127.0.0.1:8080;", "server 127.0.0.1:" + std::to_string(board_port) + ";");
    replace("listen [::]:443 ssl http2;", "");
    replace("listen 443 ssl http2;", "listen 127.0.0.1:" + std::to_string(tls_port) + " ssl;");
    replace("/etc/letsencrypt/live/board.example.org/fullchain.pem", (dir / "cert.pem").string());
    replace("/etc/letsencrypt/live/board.example.org/privkey.pem", (dir / "key.pem").string());
    replace("proxy_pass http://ferundo_board;", "proxy_pass http://ferundo_board; proxy_bind 127.0.0.2;");
    return text;
}

TEST(BoardNginx, ServesThePageAndTheApiOverHttpsAndCountsTheForwardedClient) {
    ASSERT_TRUE(fs::exists("/usr/sbin/nginx")) << "no nginx: tools/install-deps --test installs it";
    TempDir dir;
    const fs::path web = dir.path() / "web";
    fs::create_directories(web);
    writeFile(web / "index.html", "<!doctype html><title>ferundo board</title>");
    ASSERT_EQ(run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                   "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", (dir.path() / "key.pem").string(), "-out",
                   (dir.path() / "cert.pem").string()},
                  dir.path() / "openssl.log"),
              0)
        << readFile(dir.path() / "openssl.log");
    BoardProcess board(dir.path(), {"--database", "sqlite:" + (dir.path() / "board.sqlite").string(), "--web",
                                    web.string(), "--rate-limit", "2", "--trusted-proxy", "127.0.0.2"});
    const int tls_port = freePort();
    writeFile(dir.path() / "site.conf", site(tls_port, board.port(), dir.path()));
    const std::string temp = (dir.path() / "nginx-temp").string();
    fs::create_directories(temp);
    writeFile(dir.path() / "nginx.conf",
              "daemon off;\nmaster_process off;\npid " + (dir.path() / "nginx.pid").string() + ";\nerror_log " +
                  (dir.path() / "nginx-error.log").string() +
                  ";\nevents {}\nhttp {\n  access_log off;\n"
                  "  client_body_temp_path " +
                  temp + "/body;\n  proxy_temp_path " + temp +
                  "/proxy;\n"
                  "  fastcgi_temp_path " +
                  temp + "/fastcgi;\n  uwsgi_temp_path " + temp +
                  "/uwsgi;\n"
                  "  scgi_temp_path " +
                  temp + "/scgi;\n  include " + (dir.path() / "site.conf").string() + ";\n}\n");
    const pid_t nginx =
        spawn({"/usr/sbin/nginx", "-c", (dir.path() / "nginx.conf").string(), "-p", dir.path().string()},
              dir.path() / "nginx.out", dir.path() / "nginx.err");
    struct Stop {
        pid_t pid;
        ~Stop() {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    } stop{nginx};

    httplib::SSLClient client("127.0.0.1", tls_port);
    client.set_ca_cert_path((dir.path() / "cert.pem").c_str());
    client.enable_server_certificate_verification(true);
    client.set_connection_timeout(5);
    client.set_read_timeout(30);
    // nginx listens soon after it starts.
    for (int i = 0; i < 600 && !client.Get("/"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto page = client.Get("/");
    ASSERT_TRUE(page) << readFile(dir.path() / "nginx-error.log") << readFile(dir.path() / "nginx.err");
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, "<!doctype html><title>ferundo board</title>");
    EXPECT_EQ(page->get_header_value("X-Ferundo-Board"), "1");
    const auto ranked = client.Get("/api/board?level=5");
    ASSERT_TRUE(ranked);
    EXPECT_EQ(ranked->status, 200);
    EXPECT_EQ(json::parse(ranked->body)["total"], 0);
    EXPECT_EQ(client.Get("/metrics")->status, 200);  // from this host

    // A client that claims another address is counted as the one nginx saw.
    std::vector<int> statuses;
    for (int i = 0; i < 3; ++i) {
        const auto res = client.Post("/api/runs", {{"X-Forwarded-For", "198.51.100.7"}}, "{}", "application/json");
        statuses.push_back(res ? res->status : 0);
    }
    EXPECT_EQ(statuses, (std::vector<int>{400, 400, 429}));
    const std::string log = board.errorsWith("POST /api/runs 429 ");
    EXPECT_NE(log.find("ferundo-board: 127.0.0.1 POST /api/runs 429 "), std::string::npos) << log;
    EXPECT_EQ(log.find("198.51.100.7"), std::string::npos) << log;
    EXPECT_EQ(log.find("127.0.0.2 "), std::string::npos) << log;

    // Past client_max_body_size: refused by nginx, never passed to the board
    // (whose log has the request after it, and not it).
    const auto big = client.Post("/api/runs", std::string(30'000'000, ' '), "application/json");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 413);
    EXPECT_EQ(client.Get("/api/health")->status, 200);
    const std::string after = board.errorsWith("GET /api/health 200 ");
    EXPECT_NE(after.find("GET /api/health 200 "), std::string::npos) << after;
    EXPECT_EQ(after.find(" 413 "), std::string::npos) << after;
    EXPECT_TRUE(board.alive());
}

}  // namespace
}  // namespace ferundo::testing
