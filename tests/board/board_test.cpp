// ferundo-board as its users meet it: a real board on 127.0.0.1, on SQLite
// and on a PostgreSQL cluster of the test's own, the same tests on both.
#include <gtest/gtest.h>

#include <algorithm>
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

// What the board answers to bytes sent as they are, from `from` (one of
// the loopback's 127.0.0.x).
std::string raw(int port, const std::string& request, const char* from = nullptr) {
    const int sock = socket(AF_INET, SOCK_STREAM, 0);
    if (from) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        if (bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            close(sock);
            return {};
        }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        send(sock, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        for (ssize_t n; (n = recv(sock, buffer, sizeof buffer, 0)) > 0;)
            reply.append(buffer, static_cast<std::size_t>(n));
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
        if (std::find(args.begin(), args.end(), "--queue-limit") == args.end()) {
            args.insert(args.end(), {"--queue-limit", "0"});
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
    // Equal times share a rank, and the next takes the place after both.
    std::vector<std::int64_t> ranks;
    for (const auto& row : ranked["runs"]) ranks.push_back(row["rank"]);
    EXPECT_EQ(ranks, (std::vector<std::int64_t>{1, 1, 3, 4}));
    // Pages of it: one that starts within the tie shares its rank.
    const json page = get(*client, "/api/board?level=5&offset=1&limit=2").body;
    ASSERT_EQ(page["runs"].size(), 2u);
    EXPECT_EQ(page["runs"][0]["name"], "Bo");
    EXPECT_EQ(page["runs"][0]["rank"], 1);
    EXPECT_EQ(page["runs"][1]["rank"], 3);
    EXPECT_EQ(page["total"], 4);
    const json last = get(*client, "/api/board?level=5&offset=3&limit=100").body;
    ASSERT_EQ(last["runs"].size(), 1u);
    EXPECT_EQ(last["runs"][0]["rank"], 4);
    EXPECT_EQ(get(*client, "/api/board?level=5&offset=4").body["runs"].size(), 0u);
    // A player's runs, each with its splits and the rank its time takes
    // among the other players' bests; the best says its place on the board.
    const Reply ann = get(*client, "/api/players/Ann");
    ASSERT_EQ(ann.status, 200);
    ASSERT_EQ(ann.body["runs"].size(), 3u);
    const json& late = ann.body["runs"][0];  // latest first: 40 frames slower
    EXPECT_EQ(late["rank"], 3) << "tied with Slow, behind Bo and Cy";
    EXPECT_EQ(late["best"], false);
    EXPECT_FALSE(late.contains("position"));
    EXPECT_EQ(late["splits"], json::array({json::array({5, late["frames"]})}));
    const json& fast = ann.body["runs"][1];
    EXPECT_EQ(fast["rank"], 1);
    EXPECT_EQ(fast["best"], true);
    EXPECT_EQ(fast["position"], 1);
    EXPECT_EQ(fast["total"], 4);
    EXPECT_EQ(fast["splits"], json::array({json::array({5, fast["frames"]})}));
    EXPECT_EQ(ann.body["runs"][2]["rank"], 2) << "20 frames slower: tied with Cy, behind Bo";
    const Reply bo = get(*client, "/api/players/Bo");
    EXPECT_EQ(bo.body["runs"][0]["rank"], 1);
    EXPECT_EQ(bo.body["runs"][0]["position"], 2);
    EXPECT_EQ(get(*client, "/api/runs/" + bo.body["runs"][0]["id"].get<std::string>() + "/rank").body["rank"], 1);
    EXPECT_EQ(get(*client, "/api/players/Nobody").status, 404);
}

// A player's best is replaced only by a faster run: one of equal time, sent
// later, is a run of theirs but never their best, whatever came between.
TEST_P(BoardTest, ARunOfEqualTimeNeverReplacesTheBest) {
    const auto board = start();
    const auto client = board->client();
    const struct {
        int wait;
        const char* tag;
        bool best;  // whether this run is the best once all are in
    } runs[] = {{20, "first", false},
                {20, "equal", false},
                {40, "slower", false},
                {0, "faster", true},
                {0, "equal-again", false}};
    std::vector<std::string> ids;
    for (const auto& r : runs) {
        const Reply reply = submit(*client, "Ann", cupRun(r.wait, r.tag));
        ASSERT_EQ(reply.status, 202) << r.tag << reply.body.dump();
        ASSERT_EQ(verdict(*client, reply.body["id"])["status"], "verified") << r.tag;
        ids.push_back(reply.body["id"]);
        if (std::string(r.tag) == "equal") {
            const json ann = get(*client, "/api/players/Ann").body;
            for (const auto& run : ann["runs"]) EXPECT_EQ(run["best"], run["id"] == ids[0]) << "after the equal run";
        }
    }
    const json ann = get(*client, "/api/players/Ann").body;
    ASSERT_EQ(ann["runs"].size(), std::size(runs));
    for (const auto& run : ann["runs"]) {
        const auto at = std::find(ids.begin(), ids.end(), run["id"].get<std::string>()) - ids.begin();
        EXPECT_EQ(run["best"], runs[at].best) << runs[at].tag;
    }
    const json ranked = get(*client, "/api/board?level=5").body;
    ASSERT_EQ(ranked["runs"].size(), 1u);
    EXPECT_EQ(ranked["runs"][0]["id"], ids[3]);
}

// A board key is 32 hex digits, either case, and nothing else.
TEST(BoardKeys, OnlyThirtyTwoHexDigits) {
    const std::string k32 = "0123456789abcdef0123456789ABCDEF";
    const struct {
        std::string key;
        bool good;
    } cases[] = {{k32, true},
                 {k32.substr(0, 31), false},
                 {k32 + "0", false},
                 {"", false},
                 {std::string(32, 'f'), true},
                 {std::string(31, 'f') + "g", false},
                 {std::string(64, 'a'), false},
                 {std::string(31, 'a') + " ", false},
                 {std::string(16, 'a'), false}};
    for (const auto& c : cases) {
        const auto checked = board::checkKey(c.key);
        EXPECT_EQ(checked.has_value(), c.good) << "'" << c.key << "'";
        if (checked) {
            EXPECT_EQ(checked->size(), 32u);
        }
    }
    EXPECT_EQ(board::checkKey(k32), "0123456789abcdef0123456789abcdef");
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
    const Reply claim = submit(*client, "Zo\xC3\xAB", cupRun(0, "1"));  // ë, composed
    ASSERT_EQ(claim.status, 202);
    ASSERT_EQ(verdict(*client, claim.body["id"])["status"], "verified");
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
        {"a script past 4 MB", body("Big", "# start level 5\n" + std::string(4'000'000, '\n')), 413,
         "a script is at most 4 MB"},
        {"binary", std::string("\x00\x01\x02\xff\xfe", 5), 400, "the body is not JSON"},
        {"invalid UTF-8", "{\"name\": \"A\xff\xfe\", \"key\": \"" + KEY + "\", \"script\": \"\"}", 400,
         "the body is not JSON"},
        {"a JSON array", "[1, 2]", 400, "the body is {"},
        {"a number for the name", json{{"name", 7}, {"key", KEY}, {"script", good}}.dump(), 400, "the body is {"},
        {"a list for the script", json{{"name", "A"}, {"key", KEY}, {"script", json::array({good})}}.dump(), 400,
         "the body is {"},
        {"no key", json{{"name", "A"}, {"script", good}}.dump(), 400, "the body is {"},
        {"a garbage line", body("Garbage", "# start level 5\n20*\nfly to the cup\n"), 422, "line 3: "},
        {"no start level", body("Nolevel", "20*\n"), 422, "the script's first comment names no start level"},
        {"level 6", body("Six", "# start level 6\n20*\n"), 422, "the script's first comment names no start level"},
        {"ten million frames", body("Long", "# start level 5\n10000000*\n"), 422, "longer than an hour of frames"},
        {"an hour and a frame", body("Long", hour + "359979*\n"), 422, "longer than an hour of frames"},
        {"a NUL in the script", body("Nul", std::string("# start level 5\n20*\0\n", 21)), 422,
         "a script holds no control"},
        {"SQL in the name", body("x'); DROP TABLE runs; --", good), 422, "a name holds only"},
        {"HTML in the name", body("<script>alert(1)</script>", good), 422, "a name holds only"},
        {"a control character", body("bell\x07", good), 422, "a name holds only"},
        {"a right-to-left override",
         body("abc\xE2\x80\xAE"
              "def",
              good),
         422, "a name holds only"},
        {"a zero-width space",
         body("a\xE2\x80\x8B"
              "b",
              good),
         422, "a name holds only"},
        {"a newline", body("a\nb", good), 422, "a name holds only"},
        {"33 characters", body(std::string(33, 'n'), good), 422, "a name is at most 32 characters"},
        {"33 letters of two bytes",
         body(
             [] {
                 std::string s;
                 for (int i = 0; i < 33; ++i) s += "\xD0\x96";
                 return s;
             }(),
             good),
         422, "a name is at most 32"},
        {"an empty name", body("", good), 422, "a name needs"},
        {"a leading space", body(" Ann", good), 422, "a name neither"},
        {"a short key", body("Ann", good, "abc"), 422, "a key is 32"},
        {"a key not hexadecimal", body("Ann", good, std::string(32, 'g')), 422, "a key is 32"},
    };
    // A body past the cap is refused on its headers, never read.
    const std::string big =
        raw(board->port(), "POST /api/runs HTTP/1.1\r\nHost: x\r\nContent-Length: 30000000\r\n\r\n");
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
    const Reply longest = post(*client, body(std::string(32, 'n'), good));
    EXPECT_EQ(longest.status, 202);
    EXPECT_EQ(verdict(*client, longest.body["id"])["status"], "verified");
    EXPECT_EQ(post(*client, body(std::string(32, 'n'), good, OTHER_KEY)).status, 403);
    EXPECT_EQ(count("SELECT COUNT(*) FROM runs"), 2);
    // SQL in a script is text like any other, stored and given back as sent.
    const std::string sql = cupRun(0, "'); DROP TABLE runs; --");
    const Reply stored = post(*client, body(std::string(32, 'n'), sql));
    ASSERT_EQ(stored.status, 202);
    EXPECT_EQ(client->Get("/api/runs/" + stored.body["id"].get<std::string>() + "/script")->body, sql);
    EXPECT_EQ(count("SELECT COUNT(*) FROM runs"), 3);
}

TEST_P(BoardTest, PathTricksAndBadQueriesFindNothing) {
    const auto board = start();
    const auto client = board->client();
    for (const std::string path :
         {"/api/runs/../../etc/passwd", "/api/runs/%2e%2e%2f%2e%2e%2fetc%2fpasswd", "/api/runs/..%2F..%2Fboard.sqlite",
          "/api/runs/0123456789ABCDEF", "/api/runs/0123456789abcde", "/api/runs/0123456789abcdef0",
          "/api/players/..%2F..", "/api/players/%3Cscript%3E", "/api/nothing", "/../../etc/passwd"}) {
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
    const std::string request =
        "POST /api/runs HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n" + std::string(1000, ' ');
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
            // Every player's first verified run claims the name in the verdict's transaction.
            const Reply reply =
                submit(*client, "Player " + std::to_string(n % 50), cupRun(n % 3 * 20, std::to_string(n)));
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
    const auto job = store.take(2000, 12000);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->id, "00000000000000aa");
    EXPECT_EQ(job->script, cupRun());
    EXPECT_FALSE(store.take(12000, 22000)) << "taken again while leased";
    const auto again = store.take(12001, 22001);
    ASSERT_TRUE(again) << "not taken again once the lease ended";
    EXPECT_EQ(again->id, job->id);
    board::Verdict fast{true, 300, {{5, 300}}, "", "test"};
    board::Verdict slow{true, 400, {{5, 400}}, "", "test"};
    EXPECT_TRUE(store.decide(job->id, fast));
    EXPECT_FALSE(store.decide(job->id, slow));
    EXPECT_FALSE(store.decide(job->id, board::Verdict{false, 0, {}, "does not reach the cup", "test"}));
    const auto run = store.run(job->id);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->status, "verified");
    EXPECT_EQ(run->frames, 300);
    EXPECT_EQ(store.board(5, "live", 0, 20).first.at(0).frames, 300);
    EXPECT_FALSE(store.take(99999, 109999)) << "a judged run is queued no more";
    EXPECT_EQ(store.queued(), 0);
    // The verified run claimed the name.
    EXPECT_THROW(store.submit("00000000000000bb", "Ann", board::sha256Hex(OTHER_KEY), 5, cupRun(20), 1001),
                 board::WrongKey);
}

// A claimed name's look-alikes are refused with 409 unless they come with
// its key; mixed scripts and invisibles never pass; fair names are taken.
TEST_P(BoardTest, ANewNameThatLooksLikeAClaimedOneNeedsItsKey) {
    const auto board = start();
    const auto client = board->client();
    const Reply alice = submit(*client, "Alice", cupRun(0, "alice"));
    ASSERT_EQ(alice.status, 202);
    ASSERT_EQ(verdict(*client, alice.body["id"])["status"], "verified");
    struct Case {
        std::string name;
        int status;
    };
    int n = 0;
    for (const Case& c : std::vector<Case>{{"Alice", 403},
                                           {"alice", 409},
                                           {"ALICE", 409},
                                           {"AIice", 409},
                                           {"\xEF\xBC\xA1\xEF\xBD\x8C\xEF\xBD\x89\xEF\xBD\x83\xEF\xBD\x85", 409},
                                           {"\xD0\x90lice", 422},
                                           {"Alice\xEF\xB8\x8F", 422},
                                           {"Alice\xE3\x85\xA4", 422}}) {
        const Reply reply = submit(*client, c.name, cupRun(0, "other " + std::to_string(++n)), OTHER_KEY);
        EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body.dump();
        if (c.status == 409) {
            EXPECT_EQ(reply.body["error"], "the name looks like Alice, claimed with another key") << c.name;
            EXPECT_EQ(reply.body["taken"], "Alice");
        }
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM runs"), 1) << "nothing stored for a refused name";
    // With Alice's own key a look-alike is hers to take; fair names for anyone.
    EXPECT_EQ(submit(*client, "alice", cupRun(0, "mine")).status, 202);
    for (const std::string fair : {"Алиса", "Ферундо-фан", "Bob"}) {
        const Reply reply = submit(*client, fair, cupRun(0, fair), OTHER_KEY);
        EXPECT_EQ(reply.status, 202) << fair << ": " << reply.body.dump();
        EXPECT_EQ(verdict(*client, reply.body["id"])["status"], "verified") << fair;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM players"), 5);
}

// A rejected run keeps its id, hash, reason and time, not its script, and
// claims no name: the name, and its look-alikes, stay free for a real run.
TEST_P(BoardTest, JunkRunsClaimNothingAndKeepNoScript) {
    const auto board = start();
    const auto client = board->client();
    std::string junk = "# start level 5\n";
    for (int i = 0; i < 20000; ++i) junk += "1* A\n";  // 100 kB that walk left and never reach the cup
    const Reply squat = submit(*client, "Squatter", junk, OTHER_KEY);
    ASSERT_EQ(squat.status, 202) << squat.body.dump();
    const std::string id = squat.body["id"];
    const json run = verdict(*client, id);
    EXPECT_EQ(run["status"], "rejected");
    EXPECT_FALSE(run["reason"].get<std::string>().empty());
    EXPECT_EQ(run["id"], id);
    EXPECT_EQ(run["sha256"], board::sha256Hex(junk));
    EXPECT_TRUE(run["submitted"].get<std::string>().ends_with("Z"));
    const auto gone = client->Get("/api/runs/" + id + "/script");
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 410);
    EXPECT_EQ(json::parse(gone->body)["error"], "a rejected run's script is not kept");
    EXPECT_EQ(count("SELECT COUNT(*) FROM runs WHERE script IS NOT NULL"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM players"), 0);
    // The same junk again is the same rejected run, still without its script.
    EXPECT_EQ(submit(*client, "Squatter", junk, OTHER_KEY).body["status"], "rejected");
    // The name and a look-alike of it go to whoever first gets a run verified.
    for (const std::string name : {"Squatter", "squatter"}) {
        const Reply real = submit(*client, name, cupRun(0, name));
        ASSERT_EQ(real.status, 202) << name << ": " << real.body.dump();
        EXPECT_EQ(verdict(*client, real.body["id"])["status"], "verified") << name;
    }
    EXPECT_EQ(submit(*client, "Squatter", cupRun(0, "back"), OTHER_KEY).status, 403);
    EXPECT_EQ(get(*client, "/api/players/Squatter").body["runs"].size(), 2u);
}

// Two runs of a name with other keys, both queued before either is judged:
// the first verified claims the name, the other is rejected for it.
TEST_P(BoardTest, OfTwoQueuedClaimsTheFirstVerifiedWins) {
    const auto board = start({"--verifiers", "0"});
    const auto client = board->client();
    const Reply first = submit(*client, "Twin", cupRun(0, "first"));
    const Reply alike = submit(*client, "TWIN", cupRun(0, "alike"), OTHER_KEY);
    const Reply same = submit(*client, "Twin", cupRun(0, "same"), OTHER_KEY);
    ASSERT_EQ(first.status, 202);
    ASSERT_EQ(alike.status, 202);
    ASSERT_EQ(same.status, 202);
    const auto verifier = start({"--no-api"}, false);
    EXPECT_EQ(verdict(*client, first.body["id"])["status"], "verified");
    const json lost = verdict(*client, alike.body["id"]);
    EXPECT_EQ(lost["status"], "rejected");
    EXPECT_EQ(lost["reason"], "the name looks like Twin, claimed meanwhile with another key");
    EXPECT_EQ(verdict(*client, same.body["id"])["status"], "rejected");
    EXPECT_EQ(count("SELECT COUNT(*) FROM players"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM likeness WHERE name <> 'Twin'"), 0);
}

// Per key and per address, only a few runs wait for their verdict at once.
TEST_P(BoardTest, AKeyOrAnAddressQueuesAFewRunsAtOnce) {
    const auto board = start({"--verifiers", "0", "--queue-limit", "2"});
    const auto send = [&](const char* from, const std::string& key, const std::string& tag) {
        const std::string body =
            json{{"name", "Q " + key.substr(0, 4)}, {"key", key}, {"script", cupRun(0, tag)}}.dump();
        const std::string reply = raw(board->port(),
                                      "POST /api/runs HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                                      "Content-Type: application/json\r\nContent-Length: " +
                                          std::to_string(body.size()) + "\r\n\r\n" + body,
                                      from);
        return reply.size() > 12 ? std::stoi(reply.substr(9, 3)) : 0;
    };
    const std::string third = "00112233445566778899aabbccddeeff";
    EXPECT_EQ(send("127.0.0.1", KEY, "1"), 202);
    EXPECT_EQ(send("127.0.0.1", KEY, "2"), 202);
    EXPECT_EQ(send("127.0.0.1", KEY, "3"), 429) << "a third of one key and address";
    EXPECT_EQ(send("127.0.0.2", KEY, "4"), 429) << "the key's third from another address";
    EXPECT_EQ(send("127.0.0.2", OTHER_KEY, "5"), 202);
    EXPECT_EQ(send("127.0.0.2", OTHER_KEY, "6"), 202);
    EXPECT_EQ(send("127.0.0.2", third, "7"), 429) << "the address's third with another key";
    EXPECT_EQ(send("127.0.0.3", third, "8"), 202);
    const Reply full = submit(*board->client(), "Q 0123", cupRun(0, "9"));
    EXPECT_EQ(full.status, 429);
    EXPECT_EQ(full.body["error"],
              "at most 2 runs from one key or address wait for their verdict at once; send again "
              "after one");
    EXPECT_EQ(full.retry_after, "1");
    EXPECT_EQ(count("SELECT COUNT(*) FROM runs"), 5);
    // Once judged, they wait no more.
    const auto verifier = start({"--no-api"}, false);
    for (int i = 0; i < 6000 && count("SELECT COUNT(*) FROM runs WHERE status = 'queued'") > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(send("127.0.0.1", KEY, "10"), 202);
    EXPECT_EQ(count("SELECT COUNT(*) FROM runs WHERE address IS NOT NULL"), 1)
        << "an address is kept only while queued";
}

// Boards started together on a fresh database each find the schema whole,
// its steps applied once: five fresh databases, two boards at once on each.
TEST_P(BoardTest, TwoBoardsStartTogetherOnAFreshDatabase) {
    for (int round = 0; round < 5; ++round) {
        url_ = makeDatabase();
        std::unique_ptr<BoardProcess> boards[2];
        std::string failed[2];
        std::vector<std::thread> starting;
        for (int i = 0; i < 2; ++i) {
            starting.emplace_back([&, i] {
                try {
                    boards[i] = start({"--verifiers", "1"});
                } catch (const std::exception& error) {
                    failed[i] = error.what();
                }
            });
        }
        for (std::thread& thread : starting) thread.join();
        ASSERT_TRUE(boards[0] && boards[1]) << "round " << round << ": " << failed[0] << failed[1];
        EXPECT_EQ(count("SELECT COUNT(*) FROM migrations"), board::Store::latest());
        EXPECT_EQ(count("SELECT COUNT(DISTINCT version) FROM migrations"), board::Store::latest());
        const Reply sent = submit(*boards[0]->client(), "Ann", cupRun(0, std::to_string(round)));
        ASSERT_EQ(sent.status, 202) << sent.body.dump();
        EXPECT_EQ(verdict(*boards[1]->client(), sent.body["id"])["status"], "verified");
        EXPECT_TRUE(boards[0]->alive() && boards[1]->alive());
    }
}

// A database a board made before its schema had steps is taken up as it
// stands: its runs kept, a rejected run's script dropped, a name that only
// junk ever claimed free again, and the header of each kept script read.
TEST_P(BoardTest, ADatabaseOfAnOlderBoardIsBroughtUpToDate) {
    {
        const auto database = board::openDatabase(url_);
        const auto connection = database->connect();
        for (const char* sql : {
                 "CREATE TABLE players (name TEXT PRIMARY KEY, key_hash TEXT NOT NULL, claimed BIGINT NOT NULL)",
                 "CREATE TABLE runs (id TEXT PRIMARY KEY, name TEXT NOT NULL REFERENCES players (name),"
                 " level INTEGER NOT NULL, submitted BIGINT NOT NULL, status TEXT NOT NULL, frames BIGINT, splits TEXT,"
                 " reason TEXT, lease_until BIGINT NOT NULL DEFAULT 0, script TEXT NOT NULL)",
                 "CREATE TABLE best (level INTEGER NOT NULL, name TEXT NOT NULL, id TEXT NOT NULL,"
                 " frames BIGINT NOT NULL, submitted BIGINT NOT NULL, PRIMARY KEY (level, name))",
             }) {
            connection->exec(sql);
        }
        const std::string ann = board::sha256Hex(KEY), junk = board::sha256Hex(OTHER_KEY);
        connection->exec("INSERT INTO players VALUES ('Ann', '" + ann + "', 1), ('Junk', '" + junk + "', 2)");
        connection->exec(
            "INSERT INTO runs (id, name, level, submitted, status, frames, splits, script) VALUES"
            " ('00000000000000aa', 'Ann', 5, 1, 'verified', 393, '[[5,393]]', '# start level 5\n# rerecords 4\n"
            "# author Ann\ncup'),"
            " ('00000000000000bb', 'Junk', 5, 2, 'rejected', NULL, NULL, 'junk')");
        connection->exec("UPDATE runs SET reason = 'does not reach the cup' WHERE id = '00000000000000bb'");
        connection->exec("INSERT INTO best VALUES (5, 'Ann', '00000000000000aa', 393, 1)");
    }
    const auto board = start();
    const auto client = board->client();
    EXPECT_EQ(get(*client, "/api/board?level=5").body["runs"][0]["name"], "Ann");
    EXPECT_EQ(client->Get("/api/runs/00000000000000aa/script")->body,
              "# start level 5\n# rerecords 4\n# author Ann\ncup");
    // The header of a script stored before headers were read, read once as the schema came up.
    const json header{{"rerecords", 4}, {"authors", {"Ann"}}};
    EXPECT_EQ(get(*client, "/api/runs/00000000000000aa").body["header"], header);
    EXPECT_EQ(get(*client, "/api/board?level=5").body["runs"][0]["header"], header);
    EXPECT_EQ(client->Get("/api/runs/00000000000000bb/script")->status, 410);
    EXPECT_EQ(get(*client, "/api/runs/00000000000000bb").body["reason"], "does not reach the cup");
    EXPECT_EQ(submit(*client, "Ann", cupRun(0, "stranger"), OTHER_KEY).status, 403);
    EXPECT_EQ(submit(*client, "ANN", cupRun(0, "stranger"), OTHER_KEY).status, 409);
    EXPECT_EQ(submit(*client, "Junk", cupRun(0, "new owner")).status, 202) << "junk claimed nothing";
    EXPECT_EQ(count("SELECT MAX(version) FROM migrations"), board::Store::latest());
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
         std::vector<std::vector<std::string>>{{"--listen", "nowhere"},
                                               {"--verifiers", "x"},
                                               {"--bogus"},
                                               {"--rate-limit"},
                                               {"--no-api", "--verifiers", "0"}}) {
        std::vector<std::string> command{FERUNDO_BOARD};
        command.insert(command.end(), args.begin(), args.end());
        EXPECT_EQ(run(command, dir.path() / "log"), 2) << args[0];
    }
    EXPECT_EQ(run({FERUNDO_BOARD, "--web", (dir.path() / "nowhere").string()}, dir.path() / "web.log"), 1);
    EXPECT_NE(readFile(dir.path() / "web.log").find("is no folder"), std::string::npos);
    EXPECT_EQ(run({FERUNDO_BOARD, "--database", "mysql://x"}, dir.path() / "log"), 1);
    EXPECT_NE(readFile(dir.path() / "log").find("a database is sqlite:PATH or postgresql://"), std::string::npos);
}

// Names a community can trust: each look-alike trick refused, each fair name taken.
TEST(BoardNames, LookAlikesAndInvisiblesAreRefusedFairNamesTaken) {
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"\xD0\x90lice", "a Cyrillic A among Latin letters"},
        {"Alic\xD0\xB5", "a Cyrillic e at the end"},
        {"\xD1\x80\xD0\xB0\xD1\x83\xD1\x80\xD0\xB0l", "Cyrillic with a Latin l"},
        {"\xCE\x91nn", "a Greek Alpha among Latin letters"},
        {"Ann\xEF\xB8\x8F", "a variation selector (U+FE0F)"},
        {"Ann\xF3\xA0\x84\x80", "a variation selector (U+E0100)"},
        {"An\xCD\x8Fn", "the combining grapheme joiner (U+034F)"},
        {"An\xE1\xA0\x8Bn", "a Mongolian variation selector (U+180B)"},
        {"An\xE1\xA0\x8Dn", "a Mongolian variation selector (U+180D)"},
        {"An\xE1\xA0\x8En", "the Mongolian vowel separator (U+180E)"},
        {"An\xE1\xA0\x8Fn", "a Mongolian variation selector (U+180F)"},
        {"\xE3\x85\xA4", "the Hangul filler alone (U+3164)"},
        {"Ann\xE3\x85\xA4", "the Hangul filler (U+3164)"},
        {"Ann\xEF\xBE\xA0", "the half-width Hangul filler (U+FFA0)"},
        {"\xE1\x85\x9F"
         "Ann",
         "the Hangul choseong filler (U+115F)"},
        {"Ann\xE1\x85\xA0", "the Hangul jungseong filler (U+1160)"},
        {"An\xE2\x81\xA0n", "a word joiner (U+2060)"},
        {"An\xC2\xADn", "a soft hyphen"},
        {"x\xCC\x81\xCC\x82\xCC\x83", "three marks on one letter"},
        {"Z\xCC\x81\xCC\x82\xCC\x83\xCC\x84\xCC\x85\xCC\x86", "a stack of marks"},
        {"x\xCC\x81\xCC\x81", "one mark twice"},
        {"a1\xD9\xA1", "digits of two kinds"},
    };
    for (const auto& [name, what] : refused) {
        EXPECT_TRUE(std::holds_alternative<board::BadName>(board::checkName(name))) << what;
    }
    for (const std::string name :
         {"\xD0\x90\xD0\xBB\xD0\xB8\xD1\x81\xD0\xB0", "Ферундо-фан", "Alice", "Ann Lee", "Игрок Dad", "Ёж  ёлка_1.0",
          "café", "Straße", "ที่", "x\xCC\x81\xCC\x82", "二 三", "j-r_o.9", "Zoë"}) {
        const auto checked = board::checkName(name);
        EXPECT_TRUE(std::holds_alternative<std::string>(checked))
            << name << ": "
            << (std::holds_alternative<board::BadName>(checked) ? std::get<board::BadName>(checked).why : "");
    }
    // Names taken for each other, case aside, and names that are not.
    const auto alike = [](const std::string& a, const std::string& b) {
        const auto x = board::likeness(a), y = board::likeness(b);
        return std::any_of(x.begin(), x.end(),
                           [&](const std::string& s) { return std::find(y.begin(), y.end(), s) != y.end(); });
    };
    for (const std::string other :
         {"alice", "ALICE", "AIice", "\xEF\xBC\xA1\xEF\xBD\x8C\xEF\xBD\x89\xEF\xBD\x83\xEF\xBD\x85"}) {
        EXPECT_TRUE(alike("Alice", other)) << other;
    }
    EXPECT_TRUE(alike("PayPal", "PayPaI"));
    EXPECT_TRUE(alike("rnoon", "moon"));
    for (const std::string other : {"Алиса", "Alicia", "Alice2", "Bob"}) EXPECT_FALSE(alike("Alice", other)) << other;
}

TEST(BoardNames, ComposedLettersDigitsSpacesAndThreeMarks) {
    const std::vector<std::pair<std::string, std::string>> good = {
        {"Ann", "Ann"},         {"j-r_o.9", "j-r_o.9"},
        {"Ферундо", "Ферундо"}, {"Zoe\xCC\x88", "Zo\xC3\xAB"},
        {"二 三", "二 三"},     {std::string(32, 'x'), std::string(32, 'x')},
    };
    for (const auto& [name, composed] : good) {
        const auto checked = board::checkName(name);
        ASSERT_TRUE(std::holds_alternative<std::string>(checked)) << name;
        EXPECT_EQ(std::get<std::string>(checked), composed);
    }
    for (const std::string name : {"", " a", "a ", "a\tb", "a\xE2\x80\x8F", "a/b",
                                   "\xCC\x88"
                                   "a",
                                   "a\xC3",
                                   "\xEF\xBB\xBF"
                                   "a"}) {
        EXPECT_TRUE(std::holds_alternative<board::BadName>(board::checkName(name))) << name;
    }
    EXPECT_EQ(board::checkKey("0123456789ABCDEF0123456789abcdef"), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(board::checkKey("0123456789abcdef0123456789abcde"), std::nullopt);
}

}  // namespace
}  // namespace ferundo::testing
