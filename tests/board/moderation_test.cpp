// The board as its community runs it: live and TAS boards, proof links,
// moderation from the host's shell while a board serves, the audit log,
// re-verification, export and import. On SQLite and on PostgreSQL.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "board/database.hpp"
#include "servers.hpp"

namespace ferundo::testing {
namespace {

// The key submit puts into a body that has none, so the runs in these tests are all sent under one
// key.
const std::string KEY = "0123456789abcdef0123456789abcdef";

// The cup run, made a script of its own by `tag` and slower by `wait` frames.
std::string cupRun(const std::string& tag, int wait = 0) {
    // The tag sits in a comment line, so it changes the text but not the play: cupRun("ann") and
    // cupRun("bob") differ in their second line alone.
    std::string script = "# start level 5\n# " + tag + "\n";
    std::istringstream lines(readFile(fs::path(FERUNDO_TESTS_DIR) / "scripts/cup.txt"));
    for (std::string line; std::getline(lines, line);) {
        script += line + "\n";
        // The pause goes in right after the line that begins "151* D", so a wait of 5 adds the
        // line "5*". A wait of 0 adds nothing. The tests' rank order rests on that line staying in
        // cup.txt.
        if (wait > 0 && line.starts_with("151* D")) script += std::to_string(wait) + "*\n";
    }
    return script;
}

// One HTTP answer. Status stays 0 when no response came at all, which matches no code the tests
// expect.
struct Reply {
    int status = 0;
    json body;
    std::string text;
};

Reply get(httplib::Client& client, const std::string& path) {
    const auto res = client.Get(path);
    if (!res) return {};
    // Parsing with exceptions off turns a body that is not JSON into a discarded value instead of
    // a throw. The raw text is kept for failure messages and for exact comparison.
    return {res->status, json::parse(res->body, nullptr, false), res->body};
}

// The body is taken by value, so filling in the key leaves the caller's object as it was.
Reply submit(httplib::Client& client, json body) {
    if (!body.contains("key")) body["key"] = KEY;
    const auto res = client.Post("/api/runs", body.dump(), "application/json");
    if (!res) return {};
    return {res->status, json::parse(res->body, nullptr, false), res->body};
}

// The run once judged.
json verdict(httplib::Client& client, const std::string& id) {
    // At most 6000 polls 10 ms apart, so a run that is never judged ends the wait after about a
    // minute with a null result instead of hanging the test.
    for (int i = 0; i < 6000; ++i) {
        const Reply reply = get(client, "/api/runs/" + id);
        // Whatever status is not "queued" counts as judged, a rejection too. An answer other than
        // 200 is polled again.
        if (reply.status == 200 && reply.body["status"] != "queued") return reply.body;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

// Keeps the order of the board's rows, so comparing the list checks the ranking as well as who is
// on it.
std::vector<std::string> names(const json& board) {
    std::vector<std::string> list;
    for (const json& run : board["runs"]) list.push_back(run["name"]);
    return list;
}

// What a finished command left behind. Status stays -1 if the command could not be spawned or did
// not exit normally, so it is never mistaken for exit code 0, 1 or 2.
struct Ran {
    int status = -1;
    std::string out, err;
};

// The parameter names the back end, and each test body runs once for each. The server reads and
// writes the same database as the commands that board() runs, which is how a test moderates a
// board that is being served.
class CommunityTest : public ::testing::TestWithParam<std::string> {
protected:
    std::string makeDatabase() {
        // Static because gtest builds a new fixture for each test: the count runs on through the
        // process, so no two databases share a name, even when one test asks for several.
        static int count = 0;
        const std::string name = "community" + std::to_string(++count);
        if (GetParam() == "sqlite") return "sqlite:" + (dir_.path() / (name + ".sqlite")).string();
        // The cluster is started by the first PostgreSQL database a test needs and reused for its
        // later ones.
        if (!cluster_) cluster_ = std::make_unique<PgCluster>();
        cluster_->create(name);
        return cluster_->url(name);
    }
    void SetUp() override { url_ = makeDatabase(); }

    // Takes the URL as an argument rather than from url_, so that a test can also serve an
    // imported copy.
    std::unique_ptr<BoardProcess> start(const std::string& url, std::vector<std::string> args = {}) {
        args.insert(args.begin(), {"--database", url, "--rate-limit", "0", "--queue-limit", "0"});
        return std::make_unique<BoardProcess>(dir_.path(), args);
    }

    // ferundo-board's command on the test's database, with stdin from `in`.
    Ran board(std::vector<std::string> args, const std::string& url = {}, const fs::path& in = "/dev/null") {
        // posix_spawn does no PATH search, so argv[0] has to be the path of the executable itself.
        args.insert(args.begin(), FERUNDO_BOARD);
        // Appended at the end so that the subcommand stays the first argument. An empty url means
        // the fixture's own database.
        args.insert(args.end(), {"--database", url.empty() ? url_ : url});
        const fs::path out = dir_.path() / "command.out", err = dir_.path() / "command.err";
        // Both names are reused by each command, so old output is removed first: a failed spawn
        // must not leave the previous command's text to be read as its own.
        fs::remove(out);
        fs::remove(err);
        std::vector<char*> argv;
        // These pointers lead into the strings of args, which must not change from here until the
        // spawn. The list ends with a null pointer, as posix_spawn requires.
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Output goes to files rather than pipes, so a long export cannot fill a pipe and block
        // while waitpid below is waiting for it to exit.
        posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        Ran ran;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            // The output files are read only after the command has ended, when they are complete.
            waitpid(pid, &status, 0);
            ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ran.out = readFile(out);
        ran.err = readFile(err);
        return ran;
    }

    // Changes stored rows directly, past the server and the commands, to set up a state that a
    // test then has repaired.
    void sql(const std::string& statement) {
        const auto database = board::openDatabase(url_);
        database->connect()->exec(statement);
    }

    TempDir dir_;
    // Null on SQLite. The boards a test starts are locals of its body, so they are gone before the
    // cluster is destroyed with the fixture.
    std::unique_ptr<PgCluster> cluster_;
    std::string url_;
};

TEST_P(CommunityTest, LiveAndTasRunsRankOnBoardsOfTheirOwn) {
    const auto served = start(url_);
    const auto client = served->client();
    struct Case {
        const char* name;
        // Held as JSON so that a case can send a value of the wrong type, such as the number 1, as
        // well as an unknown word.
        json kind;  // null: none sent
        int status;
        const char* board;
        int rank;  // a slower TAS is first on its own board
    };
    const Case cases[] = {
        {"Played", "live", 202, "live", 1}, {"Studio", "tas", 202, "tas", 1}, {"Unsaid", nullptr, 202, "live", 2},
        {"Odd", "speedrun", 422, "", 0},    {"Number", 1, 422, "", 0},
    };
    int wait = 0;
    for (const Case& c : cases) {
        // Each case is 10 frames slower than the one before: Played waits 10, Studio 20, Unsaid
        // 30. On one shared board Unsaid would be third, but with Studio on the TAS board it is
        // second.
        json body{{"name", c.name}, {"script", cupRun(c.name, wait += 10)}};
        if (!c.kind.is_null()) body["kind"] = c.kind;
        const Reply reply = submit(*client, body);
        ASSERT_EQ(reply.status, c.status) << c.name << ": " << reply.text;
        // A refused run has no id to follow.
        if (c.status != 202) continue;
        const json run = verdict(*client, reply.body["id"]);
        EXPECT_EQ(run["kind"], c.board) << c.name;
        EXPECT_EQ(run["rank"], c.rank) << c.name;
    }
    const json live = get(*client, "/api/board?level=5").body;
    EXPECT_EQ(names(live), (std::vector<std::string>{"Played", "Unsaid"}));
    EXPECT_EQ(live["kind"], "live");
    for (const json& row : live["runs"]) EXPECT_EQ(row["kind"], "live");
    // The raw texts are compared, so leaving kind out must give the very same answer as asking for
    // live.
    EXPECT_EQ(get(*client, "/api/board?level=5&kind=live").text, get(*client, "/api/board?level=5").text);
    const json tas = get(*client, "/api/board?level=5&kind=tas").body;
    EXPECT_EQ(names(tas), (std::vector<std::string>{"Studio"}));
    EXPECT_EQ(tas["runs"][0]["kind"], "tas");
    // An unknown kind in a query is a 400, while in a submitted run it is a 422.
    EXPECT_EQ(get(*client, "/api/board?level=5&kind=rta").status, 400);
}

TEST_P(CommunityTest, AProofIsAnHttpAddressOfAtMost500Characters) {
    const auto served = start(url_);
    const auto client = served->client();
    const std::string base = "https://video.example/";
    struct Case {
        std::string proof;
        int status;
    };
    // The base is 22 characters long, so 478 and 479 letters give addresses of exactly 500 and
    // 501, either side of the limit. The other refused cases have a scheme that is not http or
    // https, characters such as quotes and angle brackets, or no host.
    const std::vector<Case> cases = {
        {"https://video.example/watch?v=1&t=2", 202},
        {"http://video.example/run", 202},
        {base + std::string(500 - base.size(), 'a'), 202},
        {base + std::string(501 - base.size(), 'a'), 422},
        {"javascript:alert(1)", 422},
        {"data:text/html,<script>alert(1)</script>", 422},
        {"https://video.example/\"><img src=x onerror=alert(1)>", 422},
        {"ftp://video.example/run", 422},
        {"https://", 422},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "Prover " + std::to_string(++n);
        // The case number is also the wait, so the first case is the fastest accepted run and must
        // head the board below.
        const Reply reply = submit(*client, {{"name", name}, {"script", cupRun(name, n)}, {"proof", c.proof}});
        ASSERT_EQ(reply.status, c.status) << c.proof << ": " << reply.text;
        if (c.status != 202) continue;
        EXPECT_EQ(verdict(*client, reply.body["id"])["proof"], c.proof);
    }
    const json board = get(*client, "/api/board?level=5").body;
    ASSERT_EQ(board["runs"].size(), 3u);
    EXPECT_EQ(board["runs"][0]["proof"], cases[0].proof);
}

TEST_P(CommunityTest, ModeratorsActFromTheShellWhileABoardServes) {
    // With this option a verified live run stays off the board until a moderator confirms it. A
    // TAS needs no confirmation.
    const auto served = start(url_, {"--confirm-live"});
    const auto client = served->client();
    const std::string ann =
        submit(*client,
               {{"name", "Ann"}, {"script", cupRun("ann")}, {"kind", "live"}, {"proof", "https://video.example/ann"}})
            .body["id"];
    const std::string bob = submit(*client, {{"name", "Bob"}, {"script", cupRun("bob")}, {"kind", "tas"}}).body["id"];
    ASSERT_EQ(verdict(*client, ann)["confirmed"], false);
    ASSERT_EQ(verdict(*client, bob)["status"], "verified");
    // Both lambdas ask the server afresh on each call, so a check sees what the command just
    // before it did.
    const auto live = [&] { return names(get(*client, "/api/board?level=5").body); };
    const auto tas = [&] { return names(get(*client, "/api/board?level=5&kind=tas").body); };
    const std::vector<std::string> none, annOnly{"Ann"}, bobOnly{"Bob"};
    EXPECT_EQ(live(), none) << "an unconfirmed live run waits";
    EXPECT_FALSE(get(*client, "/api/runs/" + ann).body.contains("rank"));

    // One command with its exit status, the single line it must print, and a check of what the
    // server then answers.
    struct Act {
        std::vector<std::string> args;
        int status;
        std::string line;
        std::function<void()> check;
    };
    // The order matters: each act starts from the state the earlier ones left. Several are
    // repeated at once to show that a second confirm, restore or unban is refused with status 1.
    const std::vector<Act> acts = {
        {{"confirm", ann}, 0, "confirmed run " + ann, [&] { EXPECT_EQ(live(), annOnly); }},
        {{"confirm", ann}, 1, "ferundo-board: run " + ann + " is confirmed already", [] {}},
        {{"confirm", bob}, 1, "ferundo-board: run " + bob + " is a TAS: only live runs are confirmed", [] {}},
        {{"hide", ann, "--reason", "spliced video", "--by", "mod"},
         0,
         "hid run " + ann + ": spliced video",
         [&] {
             EXPECT_EQ(live(), none);
             const json run = get(*client, "/api/runs/" + ann).body;
             EXPECT_EQ(run["hidden"], true);
             EXPECT_EQ(run["hidden_reason"], "spliced video");
             EXPECT_EQ(get(*client, "/api/runs/" + ann + "/rank").status, 404);
             EXPECT_EQ(get(*client, "/api/players/Ann").body["runs"].size(), 0u);
         }},
        {{"restore", ann},
         0,
         "restored run " + ann,
         [&] {
             // Ann is back without a second confirm, so hiding and restoring a run keeps its
             // confirmation.
             EXPECT_EQ(live(), annOnly);
             EXPECT_EQ(get(*client, "/api/runs/" + ann).body["hidden"], false);
             EXPECT_EQ(get(*client, "/api/players/Ann").body["runs"].size(), 1u);
         }},
        {{"restore", ann}, 1, "ferundo-board: run " + ann + " is not hidden", [] {}},
        {{"ban", "Bob", "--reason", "a bot"},
         0,
         "banned Bob: a bot",
         [&] {
             EXPECT_EQ(tas(), none);
             const Reply refused = submit(*client, {{"name", "Bob"}, {"script", cupRun("bob again")}});
             EXPECT_EQ(refused.status, 403);
             EXPECT_EQ(refused.body["error"], "that name is banned: a bot");
         }},
        {{"unban", "Bob"},
         0,
         "unbanned Bob",
         [&] {
             EXPECT_EQ(tas(), bobOnly);
             // The script refused during the ban is now accepted. It names no kind, so it counts
             // as live and adds nothing to the TAS board.
             EXPECT_EQ(submit(*client, {{"name", "Bob"}, {"script", cupRun("bob again")}}).status, 202);
         }},
        {{"unban", "Bob"}, 1, "ferundo-board: Bob is not banned", [] {}},
        {{"hide", "00000000deadbeef", "--reason", "x"}, 1, "ferundo-board: no run 00000000deadbeef", [] {}},
        {{"ban", "Nobody", "--reason", "x"}, 1, "ferundo-board: no player Nobody", [] {}},
    };
    for (const Act& act : acts) {
        const Ran ran = board(act.args);
        EXPECT_EQ(ran.status, act.status) << act.args[0] << ": " << ran.err;
        // A command that succeeds reports on stdout, one that is refused on stderr. The whole
        // output is compared, so an extra line fails too.
        EXPECT_EQ(ran.status == 0 ? ran.out : ran.err, act.line + "\n") << act.args[0];
        act.check();
    }
    // A malformed command line exits with 2, apart from the 1 of a well-formed command that cannot
    // be carried out.
    EXPECT_EQ(board({"hide", ann}).status, 2) << "no reason";

    // Each act that was done, newest first, paged.
    const json audit = get(*client, "/api/audit").body;
    // Only the five acts that succeeded are logged: confirm, hide, restore, ban and unban. The
    // refused ones leave no entry.
    ASSERT_EQ(audit["total"], 5);
    const std::vector<std::array<std::string, 4>> expected = {{"unban", "Bob", "", ""},
                                                              {"ban", "Bob", "a bot", ""},
                                                              {"restore", ann, "", ""},
                                                              {"hide", ann, "spliced video", "mod"},
                                                              {"confirm", ann, "", ""}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const json& row = audit["acts"][i];
        EXPECT_EQ(row["action"], expected[i][0]) << i;
        EXPECT_EQ(row["target"], expected[i][1]) << i;
        // The default lets a row without a reason compare as an empty one.
        EXPECT_EQ(row.value("reason", ""), expected[i][2]) << i;
        if (!expected[i][3].empty()) {
            EXPECT_EQ(row["by"], expected[i][3]);
        }
        EXPECT_TRUE(row["when"].get<std::string>().ends_with("Z"));
    }
    // Offset 1 skips the newest act, unban, so the page of two holds ban and restore.
    const json page = get(*client, "/api/audit?offset=1&limit=2").body;
    ASSERT_EQ(page["acts"].size(), 2u);
    EXPECT_EQ(page["acts"][0]["action"], "ban");
    EXPECT_EQ(page["acts"][1]["action"], "restore");
    EXPECT_TRUE(served->alive());
}

TEST_P(CommunityTest, ReverifyReplaysEveryRunAndMendsAnAlteredVerdict) {
    std::string first, second;
    {
        // This board lives only inside the block. The commands below work on the database without
        // it, and a new board is started afterwards to read the result.
        const auto served = start(url_);
        const auto client = served->client();
        first = submit(*client, {{"name", "Ann"}, {"script", cupRun("ann")}}).body["id"];
        second = submit(*client, {{"name", "Bob"}, {"script", cupRun("bob", 5)}}).body["id"];
        const json run = verdict(*client, first);
        ASSERT_EQ(run["status"], "verified");
        // Waiting for the second verdict here also means that no run is still queued when reverify
        // counts its two.
        EXPECT_EQ(run["rules"], verdict(*client, second)["rules"]);
        EXPECT_TRUE(run["rules"].get<std::string>().find("+levels.") != std::string::npos) << run["rules"];
    }
    EXPECT_EQ(board({"reverify"}).out, "2 runs replayed, 0 changed\n");
    // Ann's run takes 393 frames, so the stored verdict now says 394 and no longer matches a
    // replay.
    sql("UPDATE runs SET frames = frames + 1 WHERE id = '" + first + "'");
    const Ran found = board({"reverify"});
    // Finding a difference is not a failure: the exit status stays 0.
    EXPECT_EQ(found.status, 0);
    EXPECT_EQ(found.out, first + ": verified in 394 frames, now verified in 393 frames\n2 runs replayed, 1 changed\n");
    EXPECT_EQ(board({"reverify"}).out, found.out) << "without --apply nothing is written";
    const Ran mended = board({"reverify", "--apply", "--by", "ops"});
    EXPECT_EQ(mended.out,
              first + ": verified in 394 frames, now verified in 393 frames\n2 runs replayed, 1 changed, written\n");
    EXPECT_EQ(board({"reverify"}).out, "2 runs replayed, 0 changed\n");
    const auto served = start(url_);
    const auto client = served->client();
    EXPECT_EQ(get(*client, "/api/runs/" + first).body["frames"], 393);
    EXPECT_EQ(get(*client, "/api/board?level=5").body["runs"][0]["frames"], 393);
    const json act = get(*client, "/api/audit").body["acts"][0];
    EXPECT_EQ(act["action"], "reverify");
    EXPECT_EQ(act["target"], first);
    EXPECT_EQ(act["by"], "ops");
}

TEST_P(CommunityTest, AnImportedBoardAnswersAsTheExportedOneDid) {
    // Each run adds three more paths below, so five runs make 23 answers to compare.
    std::vector<std::string> paths = {"/api/board?level=5", "/api/board?level=5&kind=tas",
                                      "/api/audit",         "/api/audit?offset=1&limit=2",
                                      "/api/players/Ann",   "/api/players/Bob",
                                      "/api/players/Cy",    "/api/board?level=1"};
    std::map<std::string, std::string> answers;
    {
        const auto served = start(url_);
        const auto client = served->client();
        std::vector<std::string> ids;
        // A mix for the export to carry: live and TAS runs, one with a proof, two players with two
        // runs each, and a short script sent without a kind.
        const json runs[] = {
            {{"name", "Ann"}, {"script", cupRun("ann")}, {"kind", "live"}, {"proof", "https://video.example/a"}},
            {{"name", "Ann"}, {"script", cupRun("ann tas", 3)}, {"kind", "tas"}},
            {{"name", "Bob"}, {"script", cupRun("bob", 1)}, {"kind", "live"}},
            {{"name", "Cy"}, {"script", cupRun("cy", 2)}, {"kind", "live"}},
            {{"name", "Bob"}, {"script", "# start level 5\n10*\n"}},
        };
        for (const json& run : runs) ids.push_back(submit(*client, run).body["id"]);
        for (const std::string& id : ids) {
            // Each run must be judged before its answers are saved, since a queued run would
            // answer differently later.
            verdict(*client, id);
            for (const char* tail : {"", "/script", "/rank"}) paths.push_back("/api/runs/" + id + tail);
        }
        // Bob's live run is hidden, Cy is banned and Ann's live run is confirmed, so the audit log
        // has three acts and its page at offset 1 holds two.
        ASSERT_EQ(board({"hide", ids[2], "--reason", "cut"}).status, 0);
        ASSERT_EQ(board({"ban", "Cy", "--reason", "a bot"}).status, 0);
        ASSERT_EQ(board({"confirm", ids[0]}).status, 0);
        // Saved after the moderation, so the answers include its effects. A path that answers with
        // an error is kept and compared like the others.
        for (const std::string& path : paths) answers[path] = client->Get(path)->body;
    }
    const Ran exported = board({"export"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_TRUE(exported.out.starts_with("{\"format\":\"ferundo-board\""));
    writeFile(dir_.path() / "board.jsonl", exported.out);

    const std::string copy = makeDatabase();
    // The export is fed to import through stdin.
    const Ran imported = board({"import"}, copy, dir_.path() / "board.jsonl");
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(board({"import"}, copy, dir_.path() / "board.jsonl").status, 1) << "into a board already there";
    // Equal text shows that the first import lost nothing and that the refused second one changed
    // nothing.
    EXPECT_EQ(board({"export"}, copy).out, exported.out);
    const auto served = start(copy);
    const auto client = served->client();
    // Bodies are compared as text, so run ids, times and the order of rows must all survive the
    // move.
    for (const std::string& path : paths) EXPECT_EQ(client->Get(path)->body, answers[path]) << path;

    writeFile(dir_.path() / "junk.jsonl", "{\"format\":\"something\"}\n");
    // The file is valid JSON of another format. It goes into a fresh database, so the refusal
    // comes from the header and not from a board already there.
    const Ran junk = board({"import"}, makeDatabase(), dir_.path() / "junk.jsonl");
    EXPECT_EQ(junk.status, 1);
    EXPECT_EQ(junk.err, "ferundo-board: line 1 is no ferundo-board export's header\n");
}

// Ends each test's name with "sqlite" or "postgresql" in place of an index. gtest allows only
// letters, digits and underscores here, so a new parameter must keep to them.
std::string backEnd(const ::testing::TestParamInfo<std::string>& param) { return param.param; }
INSTANTIATE_TEST_SUITE_P(Databases, CommunityTest, ::testing::Values("sqlite", "postgresql"), backEnd);

}  // namespace
}  // namespace ferundo::testing
