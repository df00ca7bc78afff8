// ferundo-board as its users meet it: a real board on 127.0.0.1, on SQLite
// and on a PostgreSQL cluster of the test's own, the same tests on both.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>

#include "board/database.hpp"
#include "board/names.hpp"
#include "board/store.hpp"
#include "servers.hpp"

namespace ferundo::testing {
namespace {

const std::string KEY = "0123456789abcdef0123456789abcdef";
const std::string OTHER_KEY = "fedcba9876543210fedcba9876543210";

// The cup run of tests/scripts, as a recording of it begins, with `wait`
// idle frames before the jump (a slower run) and `tag` to make it a script
// of its own.
std::string cupRun(int wait = 0, const std::string& tag = "") {
    std::string script = "# recorded by the board tests, start level 5: replay with ferundo-replay --level 5\n";
    if (!tag.empty()) script += "# " + tag + "\n";
    std::istringstream lines(readFile(fs::path(FERUNDO_TESTS_DIR) / "scripts/cup.txt"));
    for (std::string line; std::getline(lines, line);) {
        script += line + "\n";
        if (wait > 0 && line.starts_with("151* D")) script += std::to_string(wait) + "*\n";
    }
    return script;
}

// The finish as the replay tool shows it: the frame its CSV first shows
// level 6, counted from the start frame (the first in play) as frame 1.
std::int64_t replayFrames(const fs::path& dir, const std::string& script) {
    writeFile(dir / "run.txt", script);
    fs::remove(dir / "run.csv");
    if (run({FERUNDO_REPLAY, "--level", "5", (dir / "run.txt").string()}, dir / "run.csv") != 0) return -1;
    std::istringstream rows(readFile(dir / "run.csv"));
    std::string row;
    std::getline(rows, row);  // the header
    std::int64_t start = 0;
    while (std::getline(rows, row)) {
        std::istringstream fields(row);
        std::string frame, stage, lvl;
        std::getline(fields, frame, ',');
        std::getline(fields, stage, ',');
        std::getline(fields, lvl, ',');
        if (stage == "game" && start == 0) start = std::stoll(frame);
        if (lvl == "6") return std::stoll(frame) - start + 1;
    }
    return -1;
}

// What the board answers to bytes sent as they are.
std::string raw(int port, const std::string& request) {
    const int sock = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        send(sock, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        for (ssize_t n; (n = recv(sock, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<std::size_t>(n));
    }
    close(sock);
    return reply;
}

struct Reply {
    int status = 0;  // 0: no answer at all
    json body;
    std::string retry_after;
};

Reply post(httplib::Client& client, const std::string& body) {
    const auto res = client.Post("/api/runs", body, "application/json");
    if (!res) return {};
    Reply reply{res->status, json::parse(res->body, nullptr, false), res->get_header_value("Retry-After")};
    return reply;
}

Reply submit(httplib::Client& client, const std::string& name, const std::string& script,
             const std::string& key = KEY) {
    return post(client, json{{"name", name}, {"key", key}, {"script", script}}.dump());
}

Reply get(httplib::Client& client, const std::string& path) {
    const auto res = client.Get(path);
    if (!res) return {};
    return {res->status, json::parse(res->body, nullptr, false), res->get_header_value("Retry-After")};
}

// The run once a verifier has judged it.
json verdict(httplib::Client& client, const std::string& id) {
    json run;
    waitUntil([&] {
        const Reply reply = get(client, "/api/runs/" + id);
        if (reply.status != 200 || reply.body["status"] == "queued") return false;
        run = reply.body;
        return true;
    });
    return run;
}

// The test's own database on the back end it is given: a file, or a
// database in the PostgreSQL cluster this test program started.
class BoardTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override { url_ = makeDatabase(); }

    std::string makeDatabase() {
        static int count = 0;
        const std::string name = "board" + std::to_string(++count);
        if (GetParam() == "sqlite") return "sqlite:" + (dir_.path() / (name + ".sqlite")).string();
        if (!cluster_) cluster_ = std::make_unique<PgCluster>();
        cluster_->create(name);
        return cluster_->url(name);
    }

    std::unique_ptr<BoardProcess> start(std::vector<std::string> args = {}, bool api = true) {
        args.insert(args.begin(), {"--database", url_});
        if (std::find(args.begin(), args.end(), "--rate-limit") == args.end()) {
            args.insert(args.end(), {"--rate-limit", "0"});
        }
        return std::make_unique<BoardProcess>(dir_.path(), args, api);
    }

    // A query straight to the database, past the board.
    std::int64_t count(const std::string& sql) {
        const auto database = board::openDatabase(url_);
        const auto connection = database->connect();
        return std::stoll(*connection->exec(sql).rows.at(0).at(0));
    }

    TempDir dir_;
    std::unique_ptr<PgCluster> cluster_;
    std::string url_;
};

TEST_P(BoardTest, VerifiesARunByTheRulesAndRanksIt) {
    const auto board = start();
    const auto client = board->client();
    for (const int wait : {0, 20, 40}) {
        const std::string script = cupRun(wait);
        const Reply reply = submit(*client, "Runner " + std::to_string(wait), script);
        ASSERT_EQ(reply.status, 202) << reply.body.dump();
        EXPECT_EQ(reply.body["status"], "queued");
        const std::string id = reply.body["id"];
        const json run = verdict(*client, id);
        ASSERT_EQ(run["status"], "verified") << run.dump();
        const std::int64_t frames = replayFrames(dir_.path(), script);
        EXPECT_EQ(run["frames"], frames) << "wait " << wait;
        EXPECT_EQ(run["level"], 5);
        EXPECT_EQ(run["name"], "Runner " + std::to_string(wait));
        EXPECT_EQ(run["splits"], json::parse("[[5, " + std::to_string(frames) + "]]"));
        EXPECT_FALSE(run.contains("reason"));
        EXPECT_TRUE(run["submitted"].get<std::string>().ends_with("Z"));
        const auto text = client->Get("/api/runs/" + id + "/script");
        ASSERT_TRUE(text);
        EXPECT_EQ(text->body, script);
    }
    const Reply ranked = get(*client, "/api/board?level=5");
    ASSERT_EQ(ranked.status, 200);
    EXPECT_EQ(ranked.body["total"], 3);
    ASSERT_EQ(ranked.body["runs"].size(), 3u);
    EXPECT_EQ(ranked.body["runs"][0]["name"], "Runner 0");
    EXPECT_EQ(ranked.body["runs"][0]["rank"], 1);
    EXPECT_EQ(ranked.body["runs"][2]["name"], "Runner 40");
    EXPECT_EQ(get(*client, "/api/board?level=1").body["total"], 0);
}

TEST_P(BoardTest, RejectsARunThatNeverReachesTheCupWithTheReason) {
    const auto board = start();
    const auto client = board->client();
    const Reply reply = submit(*client, "Quitter", "# start level 5\nmove 300 300\n20*\nclick 650 500\n100* D\n");
    ASSERT_EQ(reply.status, 202) << reply.body.dump();
    const json run = verdict(*client, reply.body["id"]);
    EXPECT_EQ(run["status"], "rejected");
    EXPECT_EQ(run["reason"], "does not reach the cup");
    EXPECT_FALSE(run.contains("frames"));
    EXPECT_EQ(get(*client, "/api/board?level=5").body["total"], 0);
}

TEST_P(BoardTest, RanksEachPlayersBestFastestFirstTiesToTheEarlier) {
    const auto board = start();
    const auto client = board->client();
    // (name, wait, tag) in the order submitted.
    const std::vector<std::tuple<std::string, int, std::string>> runs = {
        {"Slow", 40, ""}, {"Ann", 20, ""}, {"Ann", 0, "ann"}, {"Bo", 0, "bo"}, {"Cy", 20, "cy"}, {"Ann", 40, "late"},
    };
    for (const auto& [name, wait, tag] : runs) {
        const Reply reply = submit(*client, name, cupRun(wait, tag));
        ASSERT_EQ(reply.status, 202) << name << reply.body.dump();
        ASSERT_EQ(verdict(*client, reply.body["id"])["status"], "verified");
    }
    const json ranked = get(*client, "/api/board?level=5").body;
    EXPECT_EQ(ranked["total"], 4);
    std::vector<std::string> order;
    for (const auto& row : ranked["runs"]) order.push_back(row["name"]);
    EXPECT_EQ(order, (std::vector<std::string>{"Ann", "Bo", "Cy", "Slow"}));
    EXPECT_EQ(ranked["runs"][0]["frames"], ranked["runs"][1]["frames"]);
    // Pages of it.
    const json page = get(*client, "/api/board?level=5&offset=1&limit=2").body;
    ASSERT_EQ(page["runs"].size(), 2u);
    EXPECT_EQ(page["runs"][0]["name"], "Bo");
    EXPECT_EQ(page["runs"][0]["rank"], 2);
    EXPECT_EQ(page["runs"][1]["rank"], 3);
    EXPECT_EQ(page["total"], 4);
    // A player's runs, each of them.
    const Reply ann = get(*client, "/api/players/Ann");
    ASSERT_EQ(ann.status, 200);
    EXPECT_EQ(ann.body["runs"].size(), 3u);
    EXPECT_EQ(get(*client, "/api/players/Nobody").status, 404);
}

TEST_P(BoardTest, IdenticalScriptsAreOneRun) {
    const auto board = start();
    const auto client = board->client();
    const Reply first = submit(*client, "Ann", cupRun());
    ASSERT_EQ(first.status, 202);
    verdict(*client, first.body["id"]);
    const Reply again = submit(*client, "Ann", cupRun());
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body["id"], first.body["id"]);
    EXPECT_EQ(again.body["status"], "verified");
    // Someone else's copy stays the first player's run.
    const Reply copy = submit(*client, "Bo", cupRun(), OTHER_KEY);
    EXPECT_EQ(copy.body["id"], first.body["id"]);
    EXPECT_EQ(get(*client, "/api/runs/" + first.body["id"].get<std::string>()).body["name"], "Ann");
    EXPECT_EQ(count("SELECT COUNT(*) FROM runs"), 1);
}

TEST_P(BoardTest, ANameIsClaimedByItsKeyInItsComposedForm) {
    const auto board = start();
    const auto client = board->client();
    ASSERT_EQ(submit(*client, "Zo\xC3\xAB", cupRun(0, "1")).status, 202);  // ë, composed
    // The same name decomposed (e + combining diaeresis) is the same name.
    const Reply wrong = submit(*client, "Zoe\xCC\x88", cupRun(0, "2"), OTHER_KEY);
    EXPECT_EQ(wrong.status, 403);
    EXPECT_EQ(wrong.body["error"], "that name is claimed with another key");
    EXPECT_EQ(submit(*client, "Zoe\xCC\x88", cupRun(0, "3")).status, 202);
    const json runs = get(*client, "/api/players/Zo%C3%AB").body["runs"];
    EXPECT_EQ(runs.size(), 2u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM runs"), 2);
    // The key is kept only as its hash.
    EXPECT_EQ(count("SELECT COUNT(*) FROM players WHERE key_hash = '" + board::sha256Hex(KEY) + "'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM players WHERE key_hash LIKE '%" + KEY + "%'"), 0);
}

TEST_P(BoardTest, RefusesHostileSubmissionsAndStoresNothing) {
    const auto board = start();
    const auto client = board->client();
    const auto body = [](const std::string& name, const std::string& script, const std::string& key = KEY) {
        return json{{"name", name}, {"key", key}, {"script", script}}.dump();
    };
    const std::string good = cupRun();
    std::string hour = "# start level 5\nmove 300 300\n20*\nclick 650 500\n";
    struct Case {
        std::string what, body;
        int status;
        std::string error;  // the start of the error
    };
    const std::vector<Case> cases = {
        {"a script past 4 MB", body("Big", "# start level 5\n" + std::string(4'000'000, '\n')), 413, "a script is at most 4 MB"},
        {"binary", std::string("\x00\x01\x02\xff\xfe", 5), 400, "the body is not JSON"},
        {"invalid UTF-8", "{\"name\": \"A\xff\xfe\", \"key\": \"" + KEY + "\", \"script\": \"\"}", 400, "the body is not JSON"},
        {"a JSON array", "[1, 2]", 400, "the body is {"},
        {"a number for the name", json{{"name", 7}, {"key", KEY}, {"script", good}}.dump(), 400, "the body is {"},
        {"a list for the script", json{{"name", "A"}, {"key", KEY}, {"script", json::array({good})}}.dump(), 400, "the body is {"},
        {"no key", json{{"name", "A"}, {"script", good}}.dump(), 400, "the body is {"},
        {"a garbage line", body("Garbage", "# start level 5\n20*\nfly to the cup\n"), 422, "line 3: "},
        {"no start level", body("Nolevel", "20*\n"), 422, "the script's first comment names no start level"},
        {"level 6", body("Six", "# start level 6\n20*\n"), 422, "the script's first comment names no start level"},
        {"ten million frames", body("Long", "# start level 5\n10000000*\n"), 422, "longer than an hour of frames"},
        {"an hour and a frame", body("Long", hour + "359979*\n"), 422, "longer than an hour of frames"},
        {"a NUL in the script", body("Nul", std::string("# start level 5\n20*\0\n", 21)), 422, "a script holds no control"},
        {"SQL in the name", body("x'); DROP TABLE runs; --", good), 422, "a name holds only"},
        {"HTML in the name", body("<script>alert(1)</script>", good), 422, "a name holds only"},
        {"a control character", body("bell\x07", good), 422, "a name holds only"},
        {"a right-to-left override", body("abc\xE2\x80\xAE" "def", good), 422, "a name holds only"},
        {"a zero-width space", body("a\xE2\x80\x8B" "b", good), 422, "a name holds only"},
        {"a newline", body("a\nb", good), 422, "a name holds only"},
        {"33 characters", body(std::string(33, 'n'), good), 422, "a name is at most 32 characters"},
        {"33 letters of two bytes", body([] { std::string s; for (int i = 0; i < 33; ++i) s += "\xD0\x96"; return s; }(), good), 422, "a name is at most 32"},
        {"an empty name", body("", good), 422, "a name needs"},
        {"a leading space", body(" Ann", good), 422, "a name neither"},
        {"a short key", body("Ann", good, "abc"), 422, "a key is 32"},
        {"a key not hexadecimal", body("Ann", good, std::string(32, 'g')), 422, "a key is 32"},
    };
    // A body past the cap is refused on its headers, never read.
    const std::string big = raw(board->port(), "POST /api/runs HTTP/1.1\r\nHost: x\r\nContent-Length: 30000000\r\n\r\n");
    EXPECT_TRUE(big.starts_with("HTTP/1.1 413")) << big;
    EXPECT_NE(big.find("{\"error\":"), std::string::npos) << big;
    for (const Case& c : cases) {
        const Reply reply = post(*client, c.body);
        EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body.dump();
        if (reply.status == 0) continue;
        ASSERT_TRUE(reply.body.is_object() && reply.body["error"].is_string()) << c.what;
        EXPECT_TRUE(reply.body["error"].get<std::string>().starts_with(c.error))
            << c.what << ": " << reply.body["error"];
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM runs"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM players"), 0);
    // Just inside every bound: an hour exactly, 32 characters, a claimed name's own key.
    EXPECT_EQ(post(*client, body("Hour", hour + "359978*\n")).status, 202);
    EXPECT_EQ(post(*client, body(std::string(32, 'n'), good)).status, 202);
    EXPECT_EQ(post(*client, body("Hour", good, OTHER_KEY)).status, 403);
    EXPECT_EQ(count("SELECT COUNT(*) FROM runs"), 2);
    // SQL in a script is text like any other, stored and given back as sent.
    const std::string sql = "# start level 5 '); DROP TABLE runs; --\n20*\n";
    const Reply stored = post(*client, body("Hour", sql));
    ASSERT_EQ(stored.status, 202);
    EXPECT_EQ(client->Get("/api/runs/" + stored.body["id"].get<std::string>() + "/script")->body, sql);
    EXPECT_EQ(count("SELECT COUNT(*) FROM runs"), 3);
}

TEST_P(BoardTest, PathTricksAndBadQueriesFindNothing) {
    const auto board = start();
    const auto client = board->client();
    for (const std::string path : {"/api/runs/../../etc/passwd", "/api/runs/%2e%2e%2f%2e%2e%2fetc%2fpasswd",
                                   "/api/runs/..%2F..%2Fboard.sqlite", "/api/runs/0123456789ABCDEF",
                                   "/api/runs/0123456789abcde", "/api/runs/0123456789abcdef0", "/api/players/..%2F..",
                                   "/api/players/%3Cscript%3E", "/api/nothing", "/../../etc/passwd"}) {
        const Reply reply = get(*client, path);
        EXPECT_TRUE(reply.status == 404 || reply.status == 400) << path << ": " << reply.status;
        EXPECT_TRUE(reply.body.is_object() && reply.body.contains("error")) << path;
    }
    EXPECT_EQ(get(*client, "/api/runs/0123456789abcdef").status, 404);
    for (const std::string query : {"level=0", "level=6", "level=x", "level=1&limit=0", "level=1&limit=101",
                                    "level=1&offset=-1", "level=1&offset=1e3"}) {
        EXPECT_EQ(get(*client, "/api/board?" + query).status, 400) << query;
    }
}

TEST_P(BoardTest, EveryAnswerCarriesThePolicyHeaders) {
    writeFile(dir_.path() / "index.html", "<!doctype html><title>board</title>");
    const auto board = start({"--web", dir_.path().string()});
    const auto client = board->client();
    for (const std::string path : {"/", "/index.html", "/api/board", "/api/runs/0123456789abcdef", "/missing"}) {
        const auto res = client->Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_TRUE(res->get_header_value("Content-Security-Policy").starts_with("default-src 'self'")) << path;
        EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff") << path;
    }
    EXPECT_EQ(client->Get("/")->body, "<!doctype html><title>board</title>");
    const auto error = client->Post("/api/runs", "{", "application/json");
    EXPECT_EQ(error->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(error->get_header_value("Content-Type"), "application/json");
}

TEST_P(BoardTest, LimitsSubmissionsFromOneAddress) {
    const auto board = start({"--rate-limit", "3"});
    const auto client = board->client();
    client->set_keep_alive(true);  // as browsers do: a refusal must leave the connection fit for the next request
    for (int i = 0; i < 3; ++i) EXPECT_EQ(submit(*client, "Ann", cupRun(0, std::to_string(i))).status, 202);
    const Reply limited = submit(*client, "Ann", cupRun(0, "3"));
    EXPECT_EQ(limited.status, 429);
    EXPECT_GE(std::stoi(limited.retry_after), 1);
    EXPECT_LE(std::stoi(limited.retry_after), 20);
    // Reading the board is never limited.
    EXPECT_EQ(get(*client, "/api/board").status, 200);
    EXPECT_EQ(count("SELECT COUNT(*) FROM runs"), 3);
}

// A client that sends a byte a second is cut off when its request's time is
// up, long before its request is whole, and others are answered meanwhile.
TEST_P(BoardTest, CutsOffAClientSendingOneByteASecond) {
    const auto board = start({"--request-timeout", "2"});
    const int sock = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(board->port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const std::string request = "POST /api/runs HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n" + std::string(1000, ' ');
    std::size_t sent = 0;
    bool cut = false;
    for (; sent < std::min<std::size_t>(request.size(), 30) && !cut; ++sent) {
        if (send(sock, request.data() + sent, 1, MSG_NOSIGNAL) != 1) break;
        std::this_thread::sleep_for(std::chrono::seconds(1));
        char reply[512];
        const ssize_t n = recv(sock, reply, sizeof reply, MSG_DONTWAIT);
        cut = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) ||
              (n > 0 && std::string_view(reply, static_cast<std::size_t>(n)).find("HTTP/1.1") == 0);
        if (sent == 0) {
            EXPECT_EQ(get(*board->client(), "/api/board").status, 200);
        }
    }
    close(sock);
    EXPECT_LT(sent, 10u) << "still connected after " << sent << " bytes";
    EXPECT_TRUE(board->alive());
}

// Kill -9 under a load of submissions: after a restart every run answered
// 202 is there and ends judged, and no name is stored without its run.
TEST_P(BoardTest, LosesNothingAnsweredWhenKilled) {
    auto board = start({"--verifiers", "2"});
    std::unique_ptr<BoardProcess> second, verifier;
    if (GetParam() == "postgresql") {
        second = start({"--verifiers", "1"});
        verifier = start({"--no-api", "--verifiers", "2"}, false);
    }
    std::mutex mutex;
    std::set<std::string> accepted;
    std::atomic<int> next{0};
    const auto load = [&](const BoardProcess& target, int client_id) {
        const auto client = target.client();
        for (int n = next++; n < 800; n = next++) {
            // Every player's first run claims the name in the same transaction.
            const Reply reply = submit(*client, "Player " + std::to_string(n % 50), cupRun(n % 3 * 20, std::to_string(n)));
            if (reply.status == 202) {
                const std::lock_guard lock(mutex);
                accepted.insert(reply.body["id"]);
            } else if (reply.status != 0) {
                ADD_FAILURE() << client_id << ": " << reply.status << " " << reply.body.dump();
            }
        }
    };
    std::vector<std::thread> clients;
    for (int i = 0; i < 8; ++i) {
        clients.emplace_back(load, std::cref(second && i % 2 ? *second : *board), i);
    }
    while (next < 300) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    board->kill9();
    if (verifier) verifier->kill9();
    for (std::thread& client : clients) client.join();
    ASSERT_GT(accepted.size(), 100u);
    board = start({"--verifiers", "2"});
    const auto client = board->client();
    for (const std::string& id : accepted) {
        const json run = verdict(*client, id);
        EXPECT_EQ(run["status"], "verified") << id << run.dump();
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM runs WHERE status = 'queued'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM players p WHERE NOT EXISTS (SELECT 1 FROM runs r WHERE r.name = p.name)"), 0);
    EXPECT_GE(count("SELECT COUNT(*) FROM runs"), static_cast<std::int64_t>(accepted.size()));
    EXPECT_EQ(count("SELECT COUNT(*) FROM best"), 50);
}

// The queue itself, through the data layer both back ends share: a leased
// run passes by other verifiers until its lease ends, then is taken again,
// and only the first verdict on it stands.
TEST_P(BoardTest, TheQueueLeasesARunAndKeepsTheFirstVerdict) {
    board::Pool pool(board::openDatabase(url_));
    board::Store store(pool);
    store.prepare();
    const auto submitted = store.submit("00000000000000aa", "Ann", board::sha256Hex(KEY), 5, cupRun(), 1000);
    ASSERT_TRUE(submitted.added);
    EXPECT_THROW(store.submit("00000000000000bb", "Ann", board::sha256Hex(OTHER_KEY), 5, cupRun(20), 1001),
                 board::WrongKey);
    const auto job = store.take(2000, 12000);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->id, "00000000000000aa");
    EXPECT_EQ(job->script, cupRun());
    EXPECT_FALSE(store.take(12000, 22000)) << "taken again while leased";
    const auto again = store.take(12001, 22001);
    ASSERT_TRUE(again) << "not taken again once the lease ended";
    EXPECT_EQ(again->id, job->id);
    board::Verdict fast{true, 300, {{5, 300}}, ""};
    board::Verdict slow{true, 400, {{5, 400}}, ""};
    EXPECT_TRUE(store.decide(job->id, fast));
    EXPECT_FALSE(store.decide(job->id, slow));
    EXPECT_FALSE(store.decide(job->id, board::Verdict{false, 0, {}, "does not reach the cup"}));
    const auto run = store.run(job->id);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->status, "verified");
    EXPECT_EQ(run->frames, 300);
    EXPECT_EQ(store.board(5, 0, 20).first.at(0).frames, 300);
    EXPECT_FALSE(store.take(99999, 109999)) << "a judged run is queued no more";
    EXPECT_EQ(store.queued(), 0);
}

std::string backEnd(const ::testing::TestParamInfo<std::string>& param) { return param.param; }
INSTANTIATE_TEST_SUITE_P(Databases, BoardTest, ::testing::Values("sqlite", "postgresql"), backEnd);

// PostgreSQL stopped under load: the board answers 503 at once and lives
// on, then takes submissions and verifies them again once it is back.
TEST(BoardPostgres, AnswersUnavailableWhileTheDatabaseIsGoneAndResumes) {
    TempDir dir;
    PgCluster cluster;
    cluster.create("board");
    BoardProcess board(dir.path(), {"--database", cluster.url("board"), "--rate-limit", "0"});
    const auto client = board.client();
    ASSERT_EQ(submit(*client, "Ann", cupRun(0, "before")).status, 202);
    cluster.stop();
    for (int i = 0; i < 3; ++i) {
        const Reply reply = submit(*client, "Ann", cupRun(0, "gone " + std::to_string(i)));
        EXPECT_EQ(reply.status, 503) << reply.body.dump();
        EXPECT_EQ(reply.retry_after, "1");
        EXPECT_EQ(get(*client, "/api/board?level=5").status, 503);
    }
    EXPECT_TRUE(board.alive());
    cluster.start();
    Reply after;
    waitUntil([&] { return (after = submit(*client, "Ann", cupRun(0, "after"))).status == 202; }, PATIENCE,
              std::chrono::milliseconds(100));
    ASSERT_EQ(after.status, 202) << after.body.dump();
    // A restart while nobody asks: the connections kept idle in the board's
    // pool are all lost, and the first request after it is answered all the same.
    {
        std::vector<std::thread> readers;
        for (int i = 0; i < 8; ++i) readers.emplace_back([&] { get(*board.client(), "/api/board?level=5"); });
        for (std::thread& reader : readers) reader.join();
    }
    cluster.stop();
    cluster.start();
    EXPECT_EQ(get(*client, "/api/board?level=5").status, 200);
    EXPECT_EQ(verdict(*client, after.body["id"])["status"], "verified");
    EXPECT_EQ(get(*client, "/api/players/Ann").body["runs"].size(), 2u);
    EXPECT_TRUE(board.alive());
    EXPECT_EQ(board.terminate(), 0);
}

// What a board says of its database at start goes to a journal: no password, wherever the URL holds it.
TEST(BoardDatabase, APostgresUrlIsShownWithoutItsPassword) {
    for (const char* url : {"postgresql://ann:secret@db.example:5433/runs",
                            "postgresql://ann@db.example:5433/runs?password=secret&sslmode=require"}) {
        EXPECT_EQ(board::openPostgres(url)->describe(), "postgresql://ann@db.example:5433/runs") << url;
    }
}

TEST(BoardCommandLine, RefusesWrongOptionsWithStatusTwo) {
    TempDir dir;
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--listen", "nowhere"}, {"--verifiers", "x"}, {"--bogus"},
                                               {"--rate-limit"}, {"--no-api", "--verifiers", "0"}}) {
        std::vector<std::string> command{FERUNDO_BOARD};
        command.insert(command.end(), args.begin(), args.end());
        EXPECT_EQ(run(command, dir.path() / "log"), 2) << args[0];
    }
    EXPECT_EQ(run({FERUNDO_BOARD, "--web", (dir.path() / "nowhere").string()}, dir.path() / "web.log"), 1);
    EXPECT_NE(readFile(dir.path() / "web.log").find("is no folder"), std::string::npos);
    EXPECT_EQ(run({FERUNDO_BOARD, "--database", "mysql://x"}, dir.path() / "log"), 1);
    EXPECT_NE(readFile(dir.path() / "log").find("a database is sqlite:PATH or postgresql://"), std::string::npos);
}

TEST(BoardNames, ComposedLettersDigitsSpacesAndThreeMarks) {
    const std::vector<std::pair<std::string, std::string>> good = {
        {"Ann", "Ann"}, {"j-r_o.9", "j-r_o.9"}, {"Ферундо", "Ферундо"}, {"Zoe\xCC\x88", "Zo\xC3\xAB"},
        {"二 三", "二 三"}, {std::string(32, 'x'), std::string(32, 'x')},
    };
    for (const auto& [name, composed] : good) {
        const auto checked = board::checkName(name);
        ASSERT_TRUE(std::holds_alternative<std::string>(checked)) << name;
        EXPECT_EQ(std::get<std::string>(checked), composed);
    }
    for (const std::string name : {"", " a", "a ", "a\tb", "a\xE2\x80\x8F", "a/b", "\xCC\x88" "a", "a\xC3", "\xEF\xBB\xBF" "a"}) {
        EXPECT_TRUE(std::holds_alternative<board::BadName>(board::checkName(name))) << name;
    }
    EXPECT_EQ(board::checkKey("0123456789ABCDEF0123456789abcdef"), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(board::checkKey("0123456789abcdef0123456789abcde"), std::nullopt);
}

}  // namespace
}  // namespace ferundo::testing
