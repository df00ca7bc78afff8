// ferundo-replay --submit against a real ferundo-board on SQLite: the
// verdict as one line, the key made once in the settings folder, and every
// failure as one line with its status.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

#include "board/names.hpp"
#include "tests/board/servers.hpp"

namespace ferundo::testing {
namespace {

// A run that reaches the cup in 393 frames. The added first line is 16 bytes with its line end, so
// `CUP.substr(16)` further down is the bare script again. It is read before main: with no cup.txt,
// readFile gives an empty text and only the level line is left.
const std::string CUP = "# start level 5\n" + readFile(fs::path(FERUNDO_TESTS_DIR) / "scripts/cup.txt");

// What one call of the tool left behind: its exit status, or -1 when a signal ended it, and both
// output streams whole.
struct Outcome {
    int status;
    std::string out, err;
};

// A board on a new SQLite file for each test, and the tool run against it as a separate process.
// Which player is submitting depends on two things: the name passed, and the settings folder
// config() chose last, since the key is kept there.
class Submit : public ::testing::Test {
protected:
    // The board already answers here: its constructor waits for the address it prints. No key
    // exists yet, so a test's first accepted submission has to make one.
    void SetUp() override {
        writeFile(dir_.path() / "cup.txt", CUP);
        config("player");
    }

    // The settings folder the tool keeps its key in.
    void config(const std::string& name) {
        // Set in this process, because spawn() hands its own environment to the tool. Going back
        // to an earlier name brings back that player's key.
        config_ = dir_.path() / name;
        setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    }
    fs::path keyFile() const { return config_ / "ferundo/board-key"; }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(board_.port()); }

    // Runs the tool to its end with the given arguments; the program itself is put in front.
    Outcome submit(std::vector<std::string> args) {
        args.insert(args.begin(), FERUNDO_REPLAY);
        const fs::path out = dir_.path() / "out", err = dir_.path() / "err";
        // spawn() opens both files to append, so without this an outcome would begin with the
        // output of the call before.
        fs::remove(out);
        fs::remove(err);
        const pid_t pid = spawn(args, out, err);
        int status = 0;
        waitpid(pid, &status, 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(out), readFile(err)};
    }
    // Writes the script to run.txt, over the one before, and submits it without `--live`, so it
    // counts as a TAS.
    Outcome submit(const std::string& name, const std::string& script) {
        writeFile(dir_.path() / "run.txt", script);
        return submit({"--submit", url(), "--name", name, (dir_.path() / "run.txt").string()});
    }

    // Declared before the board, whose files are in it: made first, and removed only after the
    // board has stopped.
    TempDir dir_;
    BoardProcess board_{dir_.path(),
                        {"--database", "sqlite:" + (dir_.path() / "board.sqlite").string(), "--rate-limit", "0"}};
    fs::path config_;
};

TEST_F(Submit, VerifiedRunsPrintTheirTimeAndRankWithTheKeyMadeOnce) {
    const Outcome first = submit("Ёж", CUP);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "verified: 0:03.93 (393 frames), rank 1 of 1 in level 5\n");
    EXPECT_EQ(first.err, "");

    // 128 random bits, the owner's alone.
    const std::string key = readFile(keyFile());
    // 32 hexadecimal digits and a line end.
    EXPECT_TRUE(key.size() == 33 && key.back() == '\n' && key.find_first_not_of("0123456789abcdef") == 32) << key;
    struct stat info {};
    ASSERT_EQ(stat(keyFile().c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for group and others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Another player tied but later; then a slower run of the first player's (20 frames
    // left and back) keeps the name with the same key, and the best its rank.
    config("other");
    // The added comment changes the text but not the frames. The same text again would be answered
    // as already on the board.
    EXPECT_EQ(submit("Быстрый", CUP + "\n# the same run, another script\n").status, 0);
    config("player");
    std::string slower = CUP;
    // 20 frames to the left need 20 more to the right to make up for them, 171 in place of 151:
    // 393 + 40 = 433 frames, or 4.33 seconds. If cup.txt no longer has "151* D", replace() throws.
    slower.replace(slower.find("151* D"), 6, "20* A\n171* D");
    const Outcome again = submit("Ёж", slower);
    EXPECT_EQ(again.status, 0) << again.err;
    // Three runs are stored by now but the rank is out of 2: it counts players by their best run,
    // not runs.
    EXPECT_EQ(again.out, "verified: 0:04.33 (433 frames), your best 0:03.93 holds rank 1 of 2 in level 5\n");
    EXPECT_EQ(readFile(keyFile()), key) << "the key is made once";

    // The frames are the board's own; a script sent so is a TAS.
    auto client = board_.client();
    const auto board = json::parse(client->Get("/api/board?level=5&kind=tas")->body);
    // Both players have 393 frames; the run sent first is listed first.
    EXPECT_EQ(board["runs"][0]["name"], "Ёж");
    EXPECT_EQ(board["runs"][0]["frames"], 393);
    // Without `kind` the query gives the live board, which a TAS must not enter.
    EXPECT_EQ(json::parse(client->Get("/api/board?level=5")->body)["total"], 0);
}

// --live: a run recorded in play, on the live board.
TEST_F(Submit, ALiveRunGoesToTheLiveBoard) {
    writeFile(dir_.path() / "run.txt", CUP + "# recorded\n");
    const Outcome sent = submit({"--submit", url(), "--name", "Ёж", "--live", (dir_.path() / "run.txt").string()});
    EXPECT_EQ(sent.status, 0) << sent.err;
    auto client = board_.client();
    const auto live = json::parse(client->Get("/api/board?level=5")->body);
    ASSERT_EQ(live["total"], 1);
    EXPECT_EQ(live["runs"][0]["kind"], "live");
    EXPECT_EQ(json::parse(client->Get("/api/board?level=5&kind=tas")->body)["total"], 0);
}

// A live run on a board that ranks live runs once confirmed: verified, not ranked yet.
TEST(SubmitConfirm, AnUnconfirmedLiveRunIsVerifiedButNotRankedYet) {
    // Not the fixture: this board needs `--confirm-live`. The one folder holds the database, the
    // script and the tool's settings.
    TempDir dir;
    BoardProcess board(dir.path(),
                       {"--database", "sqlite:" + (dir.path() / "board.sqlite").string(), "--confirm-live"});
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    writeFile(dir.path() / "run.txt", CUP);
    const fs::path out = dir.path() / "out", err = dir.path() / "err";
    const pid_t pid = spawn({FERUNDO_REPLAY, "--submit", "http://127.0.0.1:" + std::to_string(board.port()), "--name",
                             "Ёж", "--live", (dir.path() / "run.txt").string()},
                            out, err);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << readFile(err);
    EXPECT_EQ(readFile(out),
              "verified: 0:03.93 (393 frames), not ranked: a live run ranks once a moderator confirms it\n");
}

// A script the board has already: whose run it is, its verdict and its
// own rank, as stored; status 0 only for the name's own verified run.
TEST_F(Submit, AScriptAlreadyOnTheBoardSaysWhoseRunItIs) {
    ASSERT_EQ(submit("Ёж", CUP).status, 0);
    config("other");
    ASSERT_EQ(submit("Быстрый", CUP + "# a later copy\n").status, 0);
    // The rank is that of the run's owner, whoever sends the copy. It is out of 2 because the
    // later copy, with its extra comment, is a run of its own.
    const std::string stored =
        "already on the board as Ёж's run: verified: 0:03.93 (393 frames), rank 1 of 2 in level 5\n";
    // The key is right for this name, so the status 1 comes only from the run being another
    // player's.
    const Outcome copy = submit("Быстрый", CUP);
    EXPECT_EQ(copy.status, 1);
    EXPECT_EQ(copy.out, stored);
    EXPECT_EQ(copy.err, "");
    config("player");
    const Outcome again = submit("Ёж", CUP);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, stored);
    const std::string junk = "# start level 5\n100*\n";
    // The first sending is judged and stored as rejected; the second gets the stored verdict. The
    // name is the run's own here, yet the status stays 1, as the run was never verified.
    ASSERT_EQ(submit("Ёж", junk).status, 1);
    const Outcome rejected = submit("Ёж", junk);
    EXPECT_EQ(rejected.status, 1);
    EXPECT_EQ(rejected.out, "already on the board as Ёж's run: rejected: does not reach the cup\n");
}

// Notepad's "Unicode" (UTF-16 with its mark) is sent as the text it is.
TEST_F(Submit, AScriptSavedAsUtf16IsSentAsItsText) {
    // The mark FF FE says low byte first. An ASCII character is then its own byte and a zero: '#'
    // becomes 23 00. This widening holds only while cup.txt is plain ASCII.
    std::string wide = "\xFF\xFE";
    for (const char c : CUP) {
        wide += c;
        wide += '\0';
    }
    const Outcome sent = submit("Ёж", wide);
    EXPECT_EQ(sent.status, 0) << sent.err;
    EXPECT_EQ(sent.out, "verified: 0:03.93 (393 frames), rank 1 of 1 in level 5\n");
}

// A rejection is a verdict, not a failure: it goes to stdout and leaves stderr empty, the reverse
// of the failures in the next test.
TEST_F(Submit, RejectedRunsPrintTheReasonWithStatusOne) {
    const Outcome rejected = submit("Ёж", "# start level 5\n100*\n");
    EXPECT_EQ(rejected.status, 1);
    EXPECT_EQ(rejected.out, "rejected: does not reach the cup\n");
    EXPECT_EQ(rejected.err, "");
}

TEST_F(Submit, FailuresAreOneLineWithStatusOne) {
    EXPECT_EQ(submit("Ёж", CUP).status, 0);
    // The port was free a moment ago and nothing is started on it, so the connection is refused at
    // once.
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(freePort());
    const std::string cup = (dir_.path() / "cup.txt").string();
    struct Case {
        const char* what;
        // Run just before its case, not when the table is built, so the settings folder it picks
        // stays for the cases after it.
        std::function<void()> before;
        std::vector<std::string> args;
        // The start of the expected stderr; with a line end it is the whole of it.
        std::string err;
    };
    const std::vector<Case> cases = {
        {"a wrong key for a claimed name",
         [&] { config("stranger"); },
         {"--submit", url(), "--name", "Ёж", cup},
         "ferundo-replay: the board refused: that name is claimed with another key (HTTP 403)\n"},
        {"a name the board refuses",
         [&] { config("player"); },
         {"--submit", url(), "--name", "<b>", cup},
         "ferundo-replay: the board refused: "},
        {"a script with no start level",
         [&] {},
         {"--submit", url(), "--name", "Ёж", FERUNDO_TESTS_DIR "/scripts/cup.txt"},
         "ferundo-replay: the board refused: the script's first comment names no start level"},
        {"a script not in UTF-8",
         [&] { writeFile(dir_.path() / "not-utf8.txt", CUP + "idle\n# caf\xC3\xA9, cut short: \xC3"); },
         {"--submit", url(), "--name", "Ёж", (dir_.path() / "not-utf8.txt").string()},
         "ferundo-replay: the script is not UTF-8 text (line " +
             std::to_string(std::count(CUP.begin(), CUP.end(), '\n') + 2) + "): "},
        {"no server",
         [&] {},
         {"--submit", nowhere, "--name", "Ёж", cup},
         "ferundo-replay: cannot reach the board at " + nowhere + ": nothing answers there\n"},
        {"a broken key file",
         [&] { writeFile(keyFile(), "not a key\n"); },
         {"--submit", url(), "--name", "Ёж", cup},
         "ferundo-replay: " + keyFile().string() +
             " holds no key (32 hexadecimal digits): remove it to make a new one\n"},
    };
    for (const Case& c : cases) {
        c.before();
        const Outcome outcome = submit(c.args);
        EXPECT_EQ(outcome.status, 1) << c.what;
        EXPECT_EQ(outcome.out, "") << c.what;
        // Compares only as much as the case gives, so an entry without a line end leaves the rest
        // of the board's message open.
        EXPECT_EQ(outcome.err.substr(0, c.err.size()), c.err) << c.what << ": " << outcome.err;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << c.what << ": " << outcome.err;
    }
}

TEST_F(Submit, AWrongCommandLineIsStatusTwo) {
    const std::string cup = (dir_.path() / "cup.txt").string();
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--submit", url(), cup},
             {"--submit", url(), "--name"},
             {"--submit", url(), "--name", "Ёж", "--level", "3", cup},
             {"--submit", url(), "--name", "Ёж", cup, cup},
             {"--submit", "127.0.0.1:8080", "--name", "Ёж", cup},
             {"--submit", url(), "--name", "Ёж", (dir_.path() / "missing.txt").string()},
         }) {
        const Outcome outcome = submit(args);
        EXPECT_EQ(outcome.status, 2) << args.back();
        EXPECT_TRUE(outcome.err.starts_with("ferundo-replay: ")) << outcome.err;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    }
    // SetUp chose a new folder and no call got past its arguments, so a key here would mean that
    // the tool makes it before checking them.
    EXPECT_FALSE(fs::exists(keyFile())) << "no key made for a wrong command line";
}

TEST_F(Submit, WithoutXdgConfigHomeTheKeyIsInHomesConfig) {
    unsetenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // A copy, as the pointer from getenv() may not outlive the setenv() below; after that `home`
    // only tells whether HOME was set. XDG_CONFIG_HOME is not put back: SetUp sets it for each
    // test of the fixture.
    const std::string kept = home ? home : "";
    setenv("HOME", dir_.path().c_str(), 1);
    const Outcome outcome = submit("Ёж", CUP);
    if (home)
        setenv("HOME", kept.c_str(), 1);
    else
        unsetenv("HOME");
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_TRUE(fs::exists(dir_.path() / ".config/ferundo/board-key"));
}

// A script's header (`# rerecords N`, `# author NAME`, `# rules VERSION`)
// on every path a run travels through a board: sent by the tool, the script
// given back byte for byte, the header in the run's JSON and on the TAS
// board, and all of it again from another board that imported the first's
// export.
TEST_F(Submit, AScriptsHeaderIsKeptOnEveryPathThroughTheBoard) {
    std::string crlf;
    for (const char c : CUP) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // Notepad's "Unicode": UTF-16 with its mark, sent as the text it is.
    const std::string widened = "# start level 5\n# rerecords 3\n# author Вика\n" + CUP.substr(16);
    std::string wide = "\xFF\xFE";
    // Low byte first, as the mark says: the Cyrillic В, U+0412, becomes 12 04. Each letter here
    // fits one 16-bit unit.
    for (const char16_t u : std::u16string(u"# start level 5\n# rerecords 3\n# author Вика\n")) {
        wide += static_cast<char>(u & 0xff);
        wide += static_cast<char>(u >> 8);
    }
    for (const char c : CUP.substr(16)) wide += {c, '\0'};
    // An empty `sent` means the board keeps the file's own bytes, line ends included; only the
    // UTF-16 case differs. The others try a level named inside a sentence, several authors, a
    // count of 0 that must not be dropped, loose spaces around an author, and a header line after
    // the frames, which does not count.
    const struct {
        const char* name;
        std::string file;  // as written to disk
        std::string sent;  // as the board keeps it
        json header;       // null: none
    } cases[] = {
        {"Студия",
         "# recorded by the ferundo studio, start level 5: replay with ferundo-replay --level 5\n# rerecords 12\n"
         "# author Алиса\n# author Bob\n# rules 1.1.0\n" +
             CUP.substr(16),
         "",
         {{"rerecords", 12}, {"authors", {"Алиса", "Bob"}}, {"rules", "1.1.0"}}},
        {"Crlf",
         crlf.substr(0, 17) + "# rerecords 0\r\n#author  Ева \r\n" + crlf.substr(17),
         "",
         {{"rerecords", 0}, {"authors", {"Ева"}}}},
        {"Utf16", wide, widened, {{"rerecords", 3}, {"authors", {"Вика"}}}},
        {"Plain", CUP + "# after the frames: no header\n# rerecords 9\n", "", nullptr},
    };
    // Checks every case on one board, in three places: the script, the run's own JSON and its row
    // on the TAS board. `where` tells in a failure which board it was.
    const auto says = [&](const std::string& where, httplib::Client& client) {
        const json tas = json::parse(client.Get("/api/board?level=5&kind=tas&limit=100")->body);
        for (const auto& c : cases) {
            SCOPED_TRACE(where + ": " + c.name);
            const std::string sent = c.sent.empty() ? c.file : c.sent;
            // A run's id is the first 16 hexadecimal digits of its text's SHA-256, so it can be
            // worked out here and is the same on both boards.
            const std::string id = board::sha256Hex(sent).substr(0, 16);
            EXPECT_EQ(client.Get("/api/runs/" + id + "/script")->body, sent);
            const json run = json::parse(client.Get("/api/runs/" + id)->body);
            // A missing header reads as null, which is what the case without one expects.
            EXPECT_EQ(run.value("header", json()), c.header) << run.dump();
            const auto row =
                std::find_if(tas["runs"].begin(), tas["runs"].end(), [&](const json& r) { return r["id"] == id; });
            // Stops before the end iterator is read. It leaves only this lambda: the test itself
            // goes on.
            ASSERT_NE(row, tas["runs"].end()) << tas.dump();
            EXPECT_EQ(row->value("header", json()), c.header);
        }
    };
    for (const auto& c : cases) {
        const Outcome sent = submit(c.name, c.file);
        EXPECT_EQ(sent.status, 0) << c.name << ": " << sent.err;
    }
    says("sent", *board_.client());

    const fs::path dump = dir_.path() / "board.jsonl", copy = dir_.path() / "copy.sqlite";
    // A shell, because run() would send stdout to the log and the export must be alone in its
    // file. The paths are passed as `$0` to `$2`, so they need no quoting, and exec makes the
    // status checked the board program's own.
    ASSERT_EQ(run({"/bin/sh", "-c", "exec \"$0\" export --database \"$1\" > \"$2\"", FERUNDO_BOARD,
                   "sqlite:" + (dir_.path() / "board.sqlite").string(), dump.string()},
                  dir_.path() / "export.log"),
              0)
        << readFile(dir_.path() / "export.log");
    // The shell again, for stdin: spawn() would give the import /dev/null.
    ASSERT_EQ(run({"/bin/sh", "-c", "exec \"$0\" import --database \"$1\" < \"$2\"", FERUNDO_BOARD,
                   "sqlite:" + copy.string(), dump.string()},
                  dir_.path() / "import.log"),
              0)
        << readFile(dir_.path() / "import.log");
    BoardProcess imported(dir_.path(), {"--database", "sqlite:" + copy.string()});
    says("imported", *imported.client());
}

// The rank's query on the other back end: the same line from a board on PostgreSQL.
TEST(SubmitToPostgres, VerifiedRunsPrintTheirRank) {
    // Declared before the board, so it is destroyed after it: the database is there until its
    // board has stopped.
    PgCluster cluster;
    cluster.create("board");
    TempDir dir;
    BoardProcess board(dir.path(), {"--database", cluster.url("board"), "--rate-limit", "0"});
    writeFile(dir.path() / "cup.txt", CUP);
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    const fs::path out = dir.path() / "out";
    const std::string url = "http://127.0.0.1:" + std::to_string(board.port());
    // Both names use one settings folder, and so one key: a key may claim more than one name.
    for (const char* name : {"first", "second"}) {
        const pid_t pid = spawn({FERUNDO_REPLAY, "--submit", url, "--name", name, (dir.path() / "cup.txt").string()},
                                out, dir.path() / "err");
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_EQ(WEXITSTATUS(status), 0) << readFile(dir.path() / "err");
        // Makes the second script another run with the same frames; unchanged, it would be
        // answered as the first name's.
        writeFile(dir.path() / "cup.txt", CUP + "# again\n");
    }
    // `out` is not removed between the two calls, so it holds both lines. The second name is tied
    // at 393 frames and shares rank 1, now of 2.
    EXPECT_EQ(readFile(out),
              "verified: 0:03.93 (393 frames), rank 1 of 1 in level 5\n"
              "verified: 0:03.93 (393 frames), rank 1 of 2 in level 5\n");
}

}  // namespace
}  // namespace ferundo::testing
