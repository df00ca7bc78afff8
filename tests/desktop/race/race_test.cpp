// Racing the clock on the desktop, without a window: the timer's text and
// place, personal bests on disk, the split timer's feed, settings and keys.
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

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "desktop/race/best_files.hpp"
#include "desktop/command_line.hpp"
#include "core/turn.hpp"
#include "desktop/race/live_play.hpp"
#include "desktop/race/timer_box.hpp"
#include "desktop/os/atomic_file.hpp"
#include "desktop/race/settings.hpp"
#include "desktop/race/split_feed.hpp"
#include "race/personal_best.hpp"
#include "race/run_text.hpp"
#include "script/script_frames.hpp"
#include "race/split_lines.hpp"
#include "tests/support/files.hpp"
#include "tests/support/image_support.hpp"
#include "tests/support/loopback.hpp"
#include "tests/support/support.hpp"
#include "world/player.hpp"

namespace ferundo {
namespace {

namespace fs = std::filesystem;
using testing::boxOf;
using testing::slurp;
using testing::TempDir;

// Reads a script from the tests' folder as raw bytes, so its line ends arrive as they are on disk.
// A file that cannot be opened gives an empty string, not an error; in cupRun that shows up as an
// exception, since the text it looks for is not found.
std::string scriptFile(const std::string& name) {
    std::ifstream in(std::string(FERUNDO_TESTS_DIR) + "/scripts/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string recorded(const std::string& frames, int level = 5) {
    return "# " + recordingComment("a test", level) + "\n" + frames;
}

// The cup run, and the same run resting `more` frames longer before it walks.
std::string cupRun(int more = 0) {
    // Rewrites the count of the first "112*" in the script: more = 40 makes it "152*", and the
    // finish moves from frame 393 to 433. The tests below count on this one-for-one shift, so
    // cup.txt has to keep a rest of exactly that length ahead of any other text that matches.
    std::string cup = scriptFile("cup.txt");
    const std::size_t at = cup.find("112*");
    cup.replace(at, 4, std::to_string(112 + more) + "*");
    return recorded(cup);
}

// A frame counts as a hundredth of a second, so 113 frames read 1.13. The clock's text splits off
// minutes but never hours (360000 frames are 60:00.00), while the seconds for a split timer are
// not split at all: 6000 frames are 60.00.
TEST(RunText, TimesAsAPlayerAndASplitTimerReadThem) {
    struct Case {
        std::uint64_t frames;
        const char* clock;
        const char* seconds;
    };
    for (const Case& c :
         {Case{0, "0:00.00", "0.00"}, Case{1, "0:00.01", "0.01"}, Case{113, "0:01.13", "1.13"},
          Case{5999, "0:59.99", "59.99"}, Case{6000, "1:00.00", "60.00"}, Case{360000, "60:00.00", "3600.00"}}) {
        EXPECT_EQ(clockText(c.frames), c.clock);
        EXPECT_EQ(gameSeconds(c.frames), c.seconds);
    }
    // The first number is the run's and the second the best's. An equal time takes the minus sign,
    // and the minutes appear only from 6000 frames of difference: 6399 - 400 = 5999 gives +59.99,
    // one frame more gives +1:00.00.
    EXPECT_EQ(deltaText(380, 400), "-0.20");
    EXPECT_EQ(deltaText(401, 400), "+0.01");
    EXPECT_EQ(deltaText(400, 400), "-0.00");
    EXPECT_EQ(deltaText(6400, 400), "+1:00.00");
    EXPECT_EQ(deltaText(6399, 400), "+59.99");
}

// A run that starts on level 5 has one split, and it equals the finish. The round trip matters
// because a best is kept as its script: reading the file has to arrive at frame 393 again, and the
// script it yields is the file's text to the byte, headings included.
TEST(PersonalBest, AFinishedRunIsABestAndItsFileReadsBack) {
    const auto best = bestOf(cupRun(), 5);
    ASSERT_TRUE(best);
    EXPECT_EQ(best->finish, 393u);
    ASSERT_EQ(best->splits, (std::vector<Split>{{5, 393}}));
    EXPECT_EQ(best->splitOf(5), 393u);
    EXPECT_FALSE(best->splitOf(4));
    const std::string file = bestFileText(*best);
    // The newline on each side makes sure the split is a whole line of its own, not the tail of
    // another one.
    EXPECT_NE(file.find("\n# split 5 393\n"), std::string::npos) << file;
    const BestReading again = readBest(file, 5);
    ASSERT_TRUE(again.best) << again.fault;
    EXPECT_EQ(again.best->finish, 393u);
    EXPECT_EQ(again.best->script, file);
}

TEST(PersonalBest, WhatIsNoBestAndWhy) {
    struct Case {
        std::string text;
        int level;
        const char* fault;
    };
    const std::string cup = scriptFile("cup.txt");
    for (const Case& c : {Case{recorded(cup), 1, "from level 5"}, Case{cup, 5, "names no start level"},
                          Case{recorded("click 650 500\n100* D\n"), 5, "does not reach the cup"},
                          Case{recorded("click 650 500\njump\n"), 5, "line 3"}, Case{"", 5, "names no start level"},
                          Case{recorded(cup, 1), 5, "from level 1"}}) {
        const BestReading reading = readBest(c.text, c.level);
        EXPECT_FALSE(reading.best) << c.text;
        EXPECT_NE(reading.fault.find(c.fault), std::string::npos) << reading.fault << " for " << c.text;
    }
    // Only a strictly smaller count of frames beats a best: 392 beats 393, while 393 against 393
    // does not. With no best yet, even 100000 frames will do.
    EXPECT_TRUE(beats(392, bestOf(cupRun(), 5)));
    EXPECT_FALSE(beats(393, bestOf(cupRun(), 5)));
    EXPECT_TRUE(beats(100000, std::nullopt));
}

// mergeSegments takes splits counted from the run's start and works out each level's own frames by
// subtracting the split before. The first call thus stores 100, 150 and 50. It returns true when
// at least one level got better, and a worse level in the same run leaves the stored one alone.
TEST(PersonalBest, BestSegmentsAreEachLevelsFewestFramesOverEveryRun) {
    BestSegments segments;
    EXPECT_TRUE(mergeSegments(segments, {{1, 100}, {2, 250}, {3, 300}}));
    EXPECT_FALSE(mergeSegments(segments, {{1, 120}, {2, 300}}));  // 120, 180: none better
    EXPECT_TRUE(mergeSegments(segments, {{1, 110}, {2, 200}}));   // 110, 90: level 2's
    EXPECT_EQ(segments, (BestSegments{{1, 100}, {2, 90}, {3, 50}}));
    // The sum runs from the start level through level 5 and has no value while one of those levels
    // is missing, rather than a total that is too small.
    EXPECT_FALSE(sumOfBest(segments, 1));  // levels 4 and 5 unknown
    // The segments here are 100, 90, 50, 60 and 33. The first three only equal what is stored;
    // levels 4 and 5 are new, which completes the sum.
    mergeSegments(segments, {{1, 100}, {2, 190}, {3, 240}, {4, 300}, {5, 333}});
    EXPECT_EQ(sumOfBest(segments, 1), 100u + 90 + 50 + 60 + 33);
    EXPECT_EQ(sumOfBest(segments, 4), 60u + 33);
    // Reading back is lenient line by line: a bad line is passed over and the good ones still
    // count. Skipped are a level that is no number, a count of zero and a line with a number too
    // many; a CR before the line's end does no harm.
    EXPECT_EQ(readSegments(segmentsText(segments)), segments);
    EXPECT_EQ(readSegments("segment 5 12\r\nnonsense\nsegment x 3\nsegment 4 0\nsegment 3 7 8\n"),
              (BestSegments{{5, 12}}));
}

// offer updates the caller's best and segments in place as well as the files, so the same two
// variables go through every call and carry the state from one to the next. The test never makes
// the "bests" folder itself: loading before there is one must give nothing, and offering must
// still be able to save.
TEST(BestsFolder, AFasterFinishReplacesTheBestAndASlowerOneDoesNot) {
    TempDir dir;
    const BestsFolder folder(dir.path / "bests");
    std::optional<PersonalBest> best = folder.load(5);
    BestSegments segments = folder.loadSegments(5);
    EXPECT_FALSE(best);
    EXPECT_TRUE(folder.offer(5, cupRun(40), best, segments));
    ASSERT_TRUE(best);
    EXPECT_EQ(best->finish, 433u);
    EXPECT_TRUE(folder.offer(5, cupRun(), best, segments));
    EXPECT_EQ(best->finish, 393u);
    // One frame slower, 394 against 393, is already refused, and the best in memory must stay as
    // it was after this and the next refusal.
    EXPECT_FALSE(folder.offer(5, cupRun(1), best, segments));
    EXPECT_FALSE(folder.offer(5, recorded("click 650 500\n100* D\n"), best, segments));  // never finishes
    EXPECT_EQ(best->finish, 393u);
    // On disk: the best's script, which a fresh game reads back, and its segments.
    const auto again = BestsFolder(dir.path / "bests").load(5);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->finish, 393u);
    EXPECT_EQ(slurp(dir.path / "bests" / "level-5.txt"), platformLineEnds(bestFileText(*best)));
    // The first run stored 433 for level 5 and the faster one lowered it to 393, so the segments
    // on disk follow the best here.
    EXPECT_EQ(BestsFolder(dir.path / "bests").loadSegments(5), (BestSegments{{5, 393}}));
    // Another category's file is another's.
    EXPECT_FALSE(BestsFolder(dir.path / "bests").load(1));
}

#ifdef _WIN32
constexpr bool WINDOWS = true;
#else
constexpr bool WINDOWS = false;
#endif

// What the programs write has the platform's line ends; a line that has CRLF
// already keeps one CR, and nothing else changes.
TEST(LineEnds, TheFilesWrittenEndTheirLinesAsThePlatformDoes) {
    // Each case pairs a text with what Windows should make of it; on other platforms the text has
    // to come back unchanged, so there the first column is also the expected one.
    const struct {
        const char* text;
        const char* windows;
    } cases[] = {{"", ""},          {"a", "a"},           {"a\n", "a\r\n"},         {"\n\n", "\r\n\r\n"},
                 {"a\r\nb\n", "a\r\nb\r\n"}, {"a\rb\n", "a\rb\r\n"}, {"\r\n", "\r\n"}, {"a\r", "a\r"}};
    for (const auto& c : cases) EXPECT_EQ(platformLineEnds(c.text), WINDOWS ? c.windows : c.text) << c.text;
    TempDir dir;
    const BestsFolder folder(dir.path);
    std::optional<PersonalBest> best;
    BestSegments segments;
    ASSERT_TRUE(folder.offer(5, cupRun(), best, segments));
    for (const char* name : {"level-5.txt", "level-5-segments.txt"}) {
        const std::string text = slurp(dir.path / name);
        EXPECT_EQ(text.find('\r') != std::string::npos, WINDOWS) << name;
        // Comparing the counts, not just looking for a CR, shows that on Windows each newline got
        // exactly one: a file converted twice would hold more CRs than newlines.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), WINDOWS ? std::count(text.begin(), text.end(), '\n') : 0)
            << name;
    }
}

// Either line end reads as the other: a best, its segments, settings and a
// recorded run copied between Windows and elsewhere time and verify alike.
TEST(LineEnds, EveryBuildReadsCrlfAndLfAlike) {
    // Expects text with bare LF ends. A line that already had a CR would come out with two, which
    // is why it is applied to bestFileText and settingsText directly and not to what
    // platformLineEnds returns.
    const auto crlf = [](std::string text) {
        std::string out;
        for (const char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return out;
    };
    const auto best = bestOf(cupRun(), 5);
    ASSERT_TRUE(best);
    const std::string lf = bestFileText(*best);
    for (const std::string& text : {lf, crlf(lf)}) {
        const BestReading reading = readBest(text, 5);
        ASSERT_TRUE(reading.best) << reading.fault;
        EXPECT_EQ(reading.best->finish, best->finish);
        EXPECT_EQ(reading.best->splits, best->splits);
        TempDir dir;
        std::ofstream(dir.path / "level-5.txt", std::ios::binary) << text;
        std::ofstream(dir.path / "level-5-segments.txt", std::ios::binary) << crlf(segmentsText({{5, 393}}));
        const auto loaded = BestsFolder(dir.path).load(5);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->finish, 393u);
        EXPECT_EQ(BestsFolder(dir.path).loadSegments(5), (BestSegments{{5, 393}}));
    }
    // The keys differ from the defaults on purpose: a reader that failed on CRLF and fell back to
    // the defaults could not pass the comparison below.
    Settings mine;
    ASSERT_FALSE(bindKeys("left=J,right=L,jump=K,restart=Backspace", mine.keys));
    mine.ghost = true;
    for (const std::string& text : {settingsText(mine), crlf(settingsText(mine)), platformLineEnds(settingsText(mine))}) {
        const SettingsReading reading = readSettings(text);
        // The message is evaluated only when the check fails, that is when there is a fault, so
        // the dereference never meets an empty optional. The same holds for the other checks
        // written this way.
        EXPECT_FALSE(reading.fault) << *reading.fault;
        EXPECT_EQ(reading.settings, mine);
    }
}

// The four texts are one that is no script, a run that never finishes, a run recorded from another
// level and an empty file. All are treated alike: no best, one line on stderr, and the file moved
// aside with its bytes intact.
TEST(BestsFolder, ABestThatWillNotDoIsSetAsideWithOneLine) {
    for (const std::string& text : {std::string("\x01\x02 garbage"), recorded("click 650 500\n100* D\n"),
                                    recorded(scriptFile("cup.txt"), 3), std::string()}) {
        // A new folder for each text, as the names of the files set aside depend on which ones are
        // there already.
        TempDir dir;
        const fs::path file = dir.path / "level-5.txt";
        std::ofstream(file, std::ios::binary) << text;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(BestsFolder(dir.path).load(5));
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(slurp(dir.path / "level-5.txt.bad"), text);
        // A second bad one keeps the first.
        std::ofstream(file, std::ios::binary) << "bad again";
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(BestsFolder(dir.path).load(5));
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(slurp(dir.path / "level-5.txt.bad"), text);
        EXPECT_EQ(slurp(dir.path / "level-5.txt.bad-2"), "bad again");
    }
}

#ifndef _WIN32
// The two contents have the same length but share no letter, so a file cut short or mixed from
// both equals neither. The first save happens before any child exists, which gives even the
// earliest kill an old file to leave behind.
TEST(SavedFile, AKillWhileWritingLeavesTheOldFileOrTheNewNeverHalf) {
    TempDir dir;
    const fs::path file = dir.path / "best.txt";
    const std::string a(1 << 20, 'a'), b(1 << 20, 'b');
    saveFileWhole(file, a);
    for (int attempt = 0; attempt < 20; ++attempt) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child never leaves this loop, so it cannot run on into the rest of the test as a
            // second copy of it. It starts with b, over the a that was saved first, and then
            // alternates; only the kill ends it.
            for (int i = 0;; ++i) saveFileWhole(file, i % 2 ? a : b);
        }
        // The waits run from 1 to 17 ms and differ between neighbouring attempts, so the kills
        // land at different points of a write: attempts 0, 1 and 2 wait 1, 4 and 7 ms, and attempt
        // 6 waits 1 + 18 % 17 = 2 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(1 + attempt * 3 % 17));
        ::kill(child, SIGKILL);
        // Waiting for the child comes before reading the file: once it is reaped, nothing can
        // still be writing, and no zombie process is left over from the attempt.
        int status = 0;
        ::waitpid(child, &status, 0);
        const std::string now = slurp(file);
        EXPECT_TRUE(now == a || now == b) << "a file of " << now.size() << " bytes";
    }
}
#endif

// Feeds each frame through in the order that play needs: the game steps, the clock looks at the
// game, and the lines are made from the clock and the split it returned.
TEST(SplitLines, TheCupRunTellsTheTimerItsStartSecondsAndFinishInGameTime) {
    const std::string cup = scriptFile("cup.txt");
    const Script script = parseScript(cup);
    Game game(testing::caption());
    RunClock clock(game);
    SplitLines lines;
    std::string heard = SplitLines::hello();
    ScriptFrames frames(script);
    for (const FrameInput* input = frames.next(); input != nullptr; input = frames.next()) {
        stepFrame(game, *input);
        const auto split = clock.stepped(game);
        heard += lines.stepped(clock, split);
    }
    heard += lines.reset();
    // The time goes out on the run's first frame, then at whole seconds, and once more exactly at
    // the finish. That last one, 393 frames as 3.93, must come before "split", so that the timer
    // splits on the final time and not on the 3.00 sent before it.
    EXPECT_EQ(heard,
              "initgametime\r\nstarttimer\r\nsetgametime 0.01\r\nsetgametime 1.00\r\nsetgametime 2.00\r\n"
              "setgametime 3.00\r\nsetgametime 3.93\r\nsplit\r\nreset\r\n");
}

// A split timer's server of the test's own on 127.0.0.1, with Windows' sockets too.
using testing::closeTestSocket;
using testing::NO_SOCKET;
using testing::TestSocket;
class TestServer {
public:
    // The call fills in port_ as well as returning the socket. It belongs in the body, where the
    // members have their initial values already: moved into socket_'s initializer it would run
    // before port_'s, and the = 0 would wipe the port out.
    TestServer() { socket_ = testing::listenOnLoopback(port_); }
    // There is a client socket only if readAll accepted one, while the listening socket is closed
    // in any case. Windows' socket library is let go last, after both are closed.
    ~TestServer() {
        if (client_ != NO_SOCKET) closeTestSocket(client_);
        closeTestSocket(socket_);
#ifdef _WIN32
        WSACleanup();
#endif
    }
    // The object owns its sockets, and a copy would close them a second time.
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;
    ServerAddress address() const { return {"127.0.0.1", std::to_string(port_)}; }
    // Everything the client sends until it closes.
    std::string readAll() {
        // Blocks until a client connects and then until it closes, so it has to run on another
        // thread than the client's. The accepted socket is kept in the member for the destructor
        // to close.
        client_ = ::accept(socket_, nullptr, nullptr);
        std::string text;
        char block[4096];
        // recv gives 0 when the other side has closed and a negative number on an error; both end
        // the loop, with what came so far returned. One call may bring several lines or part of
        // one, hence the appending.
        for (int n; (n = static_cast<int>(::recv(client_, block, sizeof block, 0))) > 0;)
            text.append(block, static_cast<std::size_t>(n));
        return text;
    }

private:
    TestSocket socket_ = NO_SOCKET;
    TestSocket client_ = NO_SOCKET;
    int port_ = 0;
};

// The thread and its text live outside the inner scope because the order of the ending matters:
// leaving the scope destroys the feed, which closes the connection, which lets readAll return, and
// only then can join succeed. The text is read after the join, when the other thread no longer
// writes it.
TEST(SplitServer, AServerHearsExactlyTheLinesSent) {
    TestServer server;
    std::thread reader;
    std::string heard;
    {
        SplitServer feed(server.address());
        reader = std::thread([&] { heard = server.readAll(); });
        feed.send("starttimer\r\n");
        feed.send("setgametime 0.01\r\n");
        // The two lines above may be sent before the connection stands, and they must still
        // arrive, in order and after the greeting. pump moves the connection along without sending
        // a line of its own; the wait is at most 100 times 10 ms, about a second.
        for (int i = 0; i < 100 && !feed.connected(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            feed.pump();
        }
        // EXPECT and not ASSERT, because ASSERT would return from the test past the join, and
        // destroying a thread that is still joinable ends the whole program.
        EXPECT_TRUE(feed.connected());
        feed.send("split\r\n");
    }
    reader.join();
    EXPECT_EQ(heard, "initgametime\r\nstarttimer\r\nsetgametime 0.01\r\nsplit\r\n");
}

// The system completes the connection for a listening socket even without an accept, so the feed
// can connect and write until the buffers are full. From then on a blocking send would hang, and
// the feed has to give up instead.
TEST(SplitServer, AServerThatNeverReadsIsDroppedAndNeverWaitedFor) {
    TestServer server;  // listens, never accepts nor reads
    SplitServer feed(server.address());
    const std::string line(1000, 'x');
    ::testing::internal::CaptureStderr();
    // Each send returns at once: were one to wait, this would never end.
    int sent = 0;
    // The bound is far beyond what the buffers should hold: 100000 lines of 1000 bytes are 100
    // million bytes. In the expected case the loop ends much earlier, by the drop.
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
        // Borrows a port that was free a moment ago: the server listens on it, its number is
        // noted, and the end of the scope closes the socket, so that nobody answers there when the
        // feed tries.
        TestServer gone;
        port = std::stoi(gone.address().port);
    }
    ::testing::internal::CaptureStderr();
    SplitServer feed({"127.0.0.1", std::to_string(port)});
    // The failure need not show at the first send, so the loop keeps giving the feed a chance to
    // notice it, for about 5 seconds at most. However many sends that takes, there may be only one
    // line on stderr.
    for (int i = 0; i < 500 && !feed.dropped(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        feed.send("split\r\n");
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(feed.dropped());
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

// The port has to be a whole number from 1 to 65535 with nothing after it. An IPv6 host needs
// brackets, which are taken off in the result; without them "::1:16834" is refused, as its colons
// do not tell where the host ends.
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
        // Once both are known to be present or both absent, the check inside the if can
        // dereference the expected address too.
        ASSERT_EQ(address.has_value(), c.address.has_value()) << c.text;
        if (address) {
            EXPECT_EQ(P(address->host, address->port), *c.address) << c.text;
        }
    }
}

// Clashes are judged on the bindings as a whole, defaults included: "left=D" alone is refused
// because right is on D by default, and "restart=Space" because jump is there. T, G and F11 are
// not free for any action tried here, and a key's name may be in lower case.
TEST(Keys, BindingsFromTheCommandLine) {
    struct Case {
        const char* list;
        const char* fault;  // null: bound
    };
    for (const Case& c : {Case{"left=J,right=L,jump=K,restart=R", nullptr}, Case{"jump=Return", nullptr},
                          Case{"left=Left,right=Right", nullptr}, Case{"left=j", nullptr},
                          Case{"left=D", "left and right are both on D"}, Case{"restart=Space", "jump and restart"},
                          Case{"left=J,right=J", "both on J"}, Case{"up=W", "no action 'up'"},
                          Case{"left=Nokey", "no key named 'Nokey'"}, Case{"left", "not ACTION=KEY"},
                          Case{"jump=T", "T is the timer's"}, Case{"restart=G", "G is"}, Case{"left=F11", "F11 is"},
                          Case{"left=", "no key named ''"}}) {
        KeyBindings keys;
        const auto fault = bindKeys(c.list, keys);
        if (c.fault == nullptr) {
            EXPECT_FALSE(fault) << c.list << ": " << *fault;
        } else {
            ASSERT_TRUE(fault) << c.list;
            EXPECT_NE(fault->find(c.fault), std::string::npos) << *fault;
            // Nothing is applied piecemeal: in "left=J,right=J" the first binding is fine by
            // itself, and still left must not have moved.
            EXPECT_EQ(keys, KeyBindings{}) << "a refused list binds nothing";
        }
    }
    KeyBindings keys;
    ASSERT_FALSE(bindKeys("left=J,right=L,jump=K", keys));
    // A binding holds the key's symbol and its scancode, and both must follow the name. Restart is
    // not in the list and so keeps its default, R.
    EXPECT_EQ(keys[Action::left], (BoundKey{SDLK_j, SDL_SCANCODE_J}));
    EXPECT_EQ(keys[Action::jump], (BoundKey{SDLK_k, SDL_SCANCODE_K}));
    EXPECT_EQ(keys[Action::restart], (BoundKey{SDLK_r, SDL_SCANCODE_R}));
    EXPECT_EQ(KeyBindings{}[Action::jump], (BoundKey{SDLK_SPACE, SDL_SCANCODE_SPACE}));
}

TEST(Settings, ReadWrittenAndRefused) {
    Settings mine;
    ASSERT_FALSE(bindKeys("left=J,right=L,jump=K,restart=Backspace", mine.keys));
    mine.timer = true;
    const SettingsReading again = readSettings(settingsText(mine));
    EXPECT_FALSE(again.fault) << *again.fault;
    EXPECT_EQ(again.settings, mine);
    EXPECT_EQ(readSettings("").settings, Settings{});
    // What an editor may leave in the file is accepted: a byte order mark, a comment line, blank
    // lines, CRLF ends and spaces around names and values. What the file does not mention keeps
    // its default, like the timer and the left key.
    const SettingsReading some =
        readSettings("\xEF\xBB\xBF; mine\r\n[show]\r\nghost = 1\r\n\r\n[keys]\r\n jump = K \r\n");
    EXPECT_FALSE(some.fault);
    EXPECT_TRUE(some.settings.ghost);
    EXPECT_FALSE(some.settings.timer);
    EXPECT_EQ(some.settings.keys[Action::jump].key, SDLK_k);
    EXPECT_EQ(some.settings.keys[Action::left].key, SDLK_a);
    struct Case {
        const char* text;
        const char* fault;
    };
    for (const Case& c :
         {Case{"[keys]\nleft=D\n", "left and right are both on D"},
          Case{"[keys]\nleft=Nokey\n", "line 2: no key named 'Nokey'"},
          Case{"left=J\n", "line 1: 'left' belongs in no section"}, Case{"[keys\n", "line 1"},
          Case{"[sound]\n", "no section [sound]"}, Case{"[show]\ntimer=yes\n", "line 2: timer is 0 or 1"},
          Case{"[show]\nlouder=1\n", "line 2"}, Case{"[keys]\njump\n", "not NAME=VALUE"}}) {
        const SettingsReading reading = readSettings(c.text);
        ASSERT_TRUE(reading.fault) << c.text;
        EXPECT_NE(reading.fault->find(c.fault), std::string::npos) << *reading.fault;
        EXPECT_EQ(reading.settings, Settings{}) << "a bad file gives the defaults";
    }
}

#ifndef _WIN32
// The environment belongs to the whole process, so the three variables are put back at the end.
// Their values are kept as strings of their own, because the pointer from getenv may no longer
// hold the old text after setenv.
TEST(Settings, WhereTheFilesAre) {
    const auto keep = [](const char* name) {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    const auto config = keep("XDG_CONFIG_HOME"), data = keep("XDG_DATA_HOME"), home = keep("HOME");
    ::setenv("XDG_CONFIG_HOME", "/x/config", 1);
    ::setenv("XDG_DATA_HOME", "/x/data", 1);
    EXPECT_EQ(settingsFile(), fs::path("/x/config/ferundo/settings.ini"));
    EXPECT_EQ(bestsFolder(), fs::path("/x/data/ferundo/bests"));
    ::setenv("XDG_CONFIG_HOME", "", 1);
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("HOME", "/h", 1);
    // An XDG variable that is empty counts as one that is not set: the config variable is empty
    // here and the data variable absent, and both paths fall back to HOME.
    EXPECT_EQ(settingsFile(), fs::path("/h/.config/ferundo/settings.ini"));
    EXPECT_EQ(bestsFolder(), fs::path("/h/.local/share/ferundo/bests"));
    ::unsetenv("HOME");
    // With neither an XDG folder nor HOME there is no place to name, and the result is empty
    // rather than a path relative to the current folder.
    EXPECT_FALSE(settingsFile());
    // A variable that was absent is removed again, not set to an empty string. The checks above
    // are EXPECTs, so a failing one still gets here.
    for (const auto& [name, value] : {std::pair{"XDG_CONFIG_HOME", config}, {"XDG_DATA_HOME", data}, {"HOME", home}}) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
}

#endif

// Bad values are refused while the arguments are parsed, not when play begins: levels outside 1 to
// 5, a number with a letter after it, an option without its value, keys that clash, an address
// without a port, an unknown option and a stray word.
TEST(GameOptions, TheCommandLine) {
    EXPECT_EQ(parseGameArguments({}).live.level, 5);
    const GameCommandLine line = parseGameArguments({"--level", "1", "--keys", "jump=K", "--splits-server", "h:9"});
    EXPECT_EQ(line.live.level, 1);
    ASSERT_TRUE(line.live.keys);
    EXPECT_EQ((*line.live.keys)[Action::jump].key, SDLK_k);
    ASSERT_TRUE(line.live.splits_server);
    EXPECT_EQ(line.live.splits_server->port, "9");
    EXPECT_TRUE(parseGameArguments({"--help"}).help);
    EXPECT_TRUE(parseGameArguments({"--version"}).version);
    for (const std::vector<std::string>& wrong : {std::vector<std::string>{"--level", "0"},
                                                  {"--level", "6"},
                                                  {"--level", "5x"},
                                                  {"--level", ""},
                                                  {"--level"},
                                                  {"--keys", "left=D"},
                                                  {"--splits-server", "nohost"},
                                                  {"--fast"},
                                                  {"script.txt"}}) {
        EXPECT_THROW(parseGameArguments(wrong), UsageError) << wrong[0];
    }
}

// The first run keeps the name as given; from the second on, the number goes before the last
// extension only, so "a.b.txt" becomes "a.b-2.txt". A dot in a folder's name is no extension, and
// a name without one gets the number at its end.
TEST(Recording, EachRunsFileName) {
    EXPECT_EQ(runFileName("run.txt", 1), fs::path("run.txt"));
    EXPECT_EQ(runFileName("run.txt", 2), fs::path("run-2.txt"));
    EXPECT_EQ(runFileName("dir.d/run.txt", 3), fs::path("dir.d/run-3.txt"));
    EXPECT_EQ(runFileName("dir/run", 10), fs::path("dir/run-10"));
    EXPECT_EQ(runFileName("a.b.txt", 2), fs::path("a.b-2.txt"));
}

TEST(Overlay, TheTimerSitsInABarWhereOneIsWideEnough) {
    struct Case {
        int width, height;
        Rect box;
    };
    // A box of 120 × 50.
    for (const Case& c : {Case{1000, 650, {872, 8, 120, 50}},      // the window: over the picture's corner
                          Case{1920, 1080, {1630, 223, 120, 50}},  // 1× with bars all round: the right one, centred
                          Case{2000, 1300, {1872, 8, 120, 50}},    // 2× filling it
                          Case{1100, 800, {922, 12, 120, 50}},     // a bar too narrow at the side: the one above
                          Case{1000, 800, {872, 12, 120, 50}},     // bars above and below
                          Case{1000, 700, {872, 33, 120, 50}}}) {  // a bar too low above
        // The margin is 8 pixels. At 1920 × 1080 the picture is 1000 × 650 with 460 at each side
        // and 215 above, so x = 1460 + (460 - 120) / 2 = 1630 and y = 215 + 8 = 223. At 1100 × 800
        // the side bar is only 50 wide; the one above is 75 high, so y = (75 - 50) / 2 = 12, and x
        // = 1050 - 8 - 120 = 922.
        EXPECT_EQ(timerBox(placePicture(c.width, c.height), 120, 50), c.box) << c.width << "x" << c.height;
    }
}

// A piece says where the square lands and which part of the screen it may show in, so only the
// overlap of the two is seen. Turned by 180 degrees the square is mirrored both ways: x = 1000 -
// 100 - 50 = 850 and y = 650 - 500 - 50 = 100.
TEST(Overlay, TheGhostShowsWhereTheTurnedViewShowsThePlayer) {
    const Rect player{100, 500, 50, 50};
    const auto upright = shownPieces(player, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
    ASSERT_EQ(upright.size(), 1u);
    EXPECT_EQ(upright[0].at, player);
    const auto over = shownPieces(player, 180, SCREEN_WIDTH, SCREEN_HEIGHT);
    ASSERT_EQ(over.size(), 1u);
    EXPECT_EQ(over[0].at, (Rect{850, 100, 50, 50}));
    const auto quarter = shownPieces(player, 90, SCREEN_WIDTH, SCREEN_HEIGHT);
    // The quarter turn splits the screen into a turned square of 650 × 650 and the remaining
    // strip, 350 wide, which stays upright. This player is seen in neither: its turned place is
    // below the square, and its upright place is left of the strip. The third piece has an empty
    // area and shows nothing.
    ASSERT_EQ(quarter.size(), 3u);
    EXPECT_EQ(quarter[0].at, (Rect{500, 850, 50, 50}));  // turned, beyond the square: unseen
    EXPECT_EQ(quarter[0].within, (Rect{0, 0, 650, 650}));
    EXPECT_EQ(quarter[1].at, player);
    EXPECT_EQ(quarter[1].within, (Rect{650, 0, 350, 650}));
    EXPECT_TRUE(intersection(quarter[1].at, quarter[1].within).empty());
    EXPECT_TRUE(quarter[2].within.empty());
}

TEST(Overlay, TheTimersLinesAgainstTheBest) {
    // Plays a run to its finish; the lines at its first frame, and the clock at the finish.
    const auto race = [](const std::string& text, const std::optional<PersonalBest>& best) {
        Game game(testing::caption());
        RunClock clock(game);
        const Script script = parseScript(text);
        ScriptFrames frames(script);
        std::optional<Split> split;
        std::vector<TimerLine> first;
        // Stops at the first split. The cup run starts on level 5, so that split is the finish,
        // and the clock read after the loop stands at it.
        for (const FrameInput* input = frames.next(); input != nullptr && !split; input = frames.next()) {
            stepFrame(game, *input);
            split = clock.stepped(game);
            if (clock.frames() == 1) first = LivePlay::timerLines(clock, game.world.lvl, best, std::nullopt);
        }
        return std::pair{first, LivePlay::timerLines(clock, game.world.lvl, best, split)};
    };
    const auto fast = bestOf(cupRun(), 5), slow = bestOf(cupRun(40), 5);
    using Lines = std::vector<TimerLine>;
    // The finishes are 393 and 433 frames, 40 apart, hence the 0.40 either way. A tie shows as
    // -0.00 in the colour for ahead. With no best the lines are white, and the split shows its own
    // time instead of a difference.
    EXPECT_EQ(race(cupRun(), slow),
              (std::pair{Lines{{"0:00.01", TIMER_AHEAD}}, Lines{{"0:03.93", TIMER_AHEAD}, {"L5 -0.40", TIMER_AHEAD}}}));
    EXPECT_EQ(race(cupRun(40), fast).second, (Lines{{"0:04.33", TIMER_BEHIND}, {"L5 +0.40", TIMER_BEHIND}}));
    EXPECT_EQ(race(cupRun(), fast).second, (Lines{{"0:03.93", TIMER_AHEAD}, {"L5 -0.00", TIMER_AHEAD}}));
    EXPECT_EQ(race(cupRun(), std::nullopt), (std::pair{Lines{{"0:00.01", TIMER_WHITE}},
                                                       Lines{{"0:03.93", TIMER_WHITE}, {"L5 0:03.93", TIMER_WHITE}}}));
}

// Frame after frame of a wander over the upright, the half-turned and the
// quarter-turned level, the ghost's outline put on the player's own square
// lies exactly where the frame drew the player, at 1x and scaled.
TEST(Overlay, TheGhostsOutlineIsWhereTheFrameDrawsThePlayerOnEveryTurn) {
    // One overlay serves all levels and squares, so each setGhost must fully replace the ghost
    // before it.
    Overlay overlay;
    for (const int level : {5, 2, 3}) {
        Game game(testing::caption(), level);
        Screen screen;
        const Script script = parseScript(scriptFile("levels.txt"));
        ScriptFrames frames(script);
        int compared = 0, shown = 0;
        for (const FrameInput* input = frames.next(); input != nullptr; input = frames.next()) {
            runFrame(game, *input, screen);
            // The count goes up only on frames of the game itself, since the stage is tested
            // first, and every third of those is compared.
            if (game.stage != Stage::game || ++compared % 3 != 0) continue;
            // The player is found by its colour in the finished picture, independently of the
            // arithmetic that places the ghost. Where the turned view hides the player, the box is
            // empty, and the ghost must then be absent too.
            const Rect player = boxOf(screen.image, PLAYER_GREEN);
            overlay.setGhost(game.world.player->rect, game.world.angle);
            // A window the picture fills at 1x, one it fills at 2x, and one with bars on all
            // sides, where the ghost has to be moved by the bars' size as well.
            for (const Placement& placement :
                 {placePicture(1000, 650), placePicture(2000, 1300), placePicture(1100, 700)}) {
                Image window(placement.window_width, placement.window_height);
                std::vector<Rect> drawn;
                overlay.draw(window, placement, drawn);
                const Rect ghost = boxOf(window, GHOST_COLOR);
                ASSERT_EQ(ghost, player.empty() ? Rect{} : windowArea(placement, player))
                    << "level " << level << ", angle " << game.world.angle << ", player at "
                    << game.world.player->rect.x << "," << game.world.player->rect.y << ", window "
                    << placement.window_width;
                // Every area the overlay reports as drawn has to touch the ghost. When the ghost
                // is hidden its box is empty and nothing can overlap it, so this also demands that
                // no area is reported at all.
                for (const Rect& r : drawn) EXPECT_FALSE(intersection(r, ghost).empty());
            }
            shown += player.empty() ? 0 : 1;
        }
        // Guards against a test that passes on nothing: frames with a hidden player also match, as
        // two empty boxes.
        EXPECT_GT(shown, 8) << "level " << level << ": the player hardly showed";
        // Squares put where the turned view splits them, at the field's edges and corners.
        for (const Point at : {Point{640, 300}, Point{0, 0}, Point{970, 620}, Point{630, 630}, Point{340, 100},
                               Point{355, 0}, Point{-10, 640}, Point{990, -20}}) {
            // The square is put in place directly and only drawn, with no step of the game in
            // between that could move it. A square at x = 640 covers 640 to 690 and so lies across
            // the edge at 650 where the quarter-turned view is split; others hang partly off the
            // field.
            game.world.player->rect.x = at.x;
            game.world.player->rect.y = at.y;
            Screen fresh;
            drawFrame(game, {}, fresh);
            const Rect player = boxOf(fresh.image, PLAYER_GREEN);
            overlay.setGhost(game.world.player->rect, game.world.angle);
            Image window(1000, 650);
            std::vector<Rect> drawn;
            overlay.draw(window, placePicture(1000, 650), drawn);
            // At 1000 × 650 the picture fills the window at its own size, so the two boxes compare
            // without windowArea.
            EXPECT_EQ(boxOf(window, GHOST_COLOR), player) << "level " << level << ", square at " << at.x << "," << at.y;
        }
    }
}

}  // namespace
}  // namespace ferundo
