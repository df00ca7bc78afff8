/*
 * Exercises replay scripts from text to result: what a script parses to, which frames it plays,
 * and which rows, pictures and links come out. The tests that call replayRows get the CSV header
 * followed by one row for each frame played, so rows[n] is frame n and rows.back() is the state at
 * the end. The tests of the built program run it through a shell, with runTool or a command of
 * their own, and judge its exit status, its two output streams and the files it leaves. The
 * recorder test closes the circle: frames are written as a script, parsed again and compared with
 * the originals. Expected values are exact, so a change to the physics, the drawing or the wording
 * of a message shows up here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <vector>

#include "desktop/sdl_image.hpp"
#include "tests/support/files.hpp"
#include "tests/support/replay_support.hpp"
#include "script/link.hpp"
#include "script/recorder.hpp"
#include "script/script_frames.hpp"
#include "world/level.hpp"

namespace ferundo {
namespace {

using namespace ferundo::testing;
namespace fs = std::filesystem;

// The surface belongs to bmp and goes away on return, so the tests work with the Image alone.
Image loadShot(const std::string& path) {
    const SurfacePtr bmp(SDL_LoadBMP(path.c_str()));
    return imageOf(bmp.get());
}

TEST(Replay, APlayersWholeRunFromTheMenuToLevel6) {
    // Frames add up line by line: the move is frame 1, the 20 idle frames are 2 to 21, the click
    // is frame 22, the hop 23 to 134, the walk 135 to 285, the jump 286 to 295 and the wait 296 to
    // 465.
    const auto rows = replayRows(
        "move 300 300        # hover beside the button\n"
        "20*\n"
        "click 650 500       # start\n"
        "112*                # the opening hop lands\n"
        "151* D              # walk over the cup\n"
        "10* SPACE           # jump from rest\n"
        "170*\n");
    EXPECT_EQ(rows[0], "frame,stage,lvl,angle,x,y,speed,on_ground");
    // The first 1 is the header; the other two ones are the move and click lines, which are a
    // frame each.
    EXPECT_EQ(rows.size(), 1u + 1 + 20 + 1 + 112 + 151 + 10 + 170);
    // Row 21 is the last menu frame. Row 22 is the click's own frame and is already in the game
    // with one physics step done: y goes from 600 to 595 by the speed of -5, and the speed then
    // becomes -4.9. The long decimal is that double printed in full, so the comparison also fixes
    // the number format.
    EXPECT_EQ(rows[21], "21,menu,5,0,50,600,-5,1");
    EXPECT_EQ(rows[22], "22,game,5,0,50,595,-4.9000000000000004,0");
    const auto last = fields(rows.back());
    // Fields follow the header's order: 2 is lvl, 4 is x and 5 is y. Reaching level 6 shows that
    // the jump took the player through level 5's exit.
    EXPECT_EQ(last[2], "6");
    EXPECT_EQ(last[4], "100");
    EXPECT_GT(std::stoll(last[5]), 650);
}

TEST(Replay, EachLevelFromTheCommandLine) {
    // The last three levels lie outside 1 to 5. They still run, unturned, and the row must give
    // back the number asked for, even -3.
    const struct {
        int level;
        const char* angle;
    } cases[] = {{1, "0"}, {2, "180"}, {3, "90"}, {4, "0"}, {5, "0"}, {0, "0"}, {-3, "0"}, {7, "0"}};
    for (const auto& c : cases) {
        replay::Options options;
        options.level = c.level;
        // The click is needed because options.level does not skip the menu; the 50 idle frames
        // then give the level time to run before its last row is read.
        const auto row = fields(replayRows("click 600 400\n50*\n", options).back());
        EXPECT_EQ(row[2], std::to_string(c.level));
        EXPECT_EQ(row[3], c.angle) << "level " << c.level;
    }
}

TEST(Replay, ShotsOfTurnedLevelsShowTheTurn) {
    TempDir dir;
    // Frame 20: the opening hop has the player at y 512 on every level.
    replay::Options half;
    half.level = 2;
    // The click is frame 1 and the 19 idle frames end at 20, so the shot shows the same frame as
    // the last row.
    half.shots = {{20, dir.file("half.bmp")}};
    const auto half_row = fields(replayRows("click 600 400\n19*\n", half).back());
    // The pixel positions below hold only for this height, so the test stops here if the hop has
    // changed.
    ASSERT_EQ(half_row[5], "512");
    const Image h = loadShot(dir.file("half.bmp"));
    // Shown (c, r) is world (999 - c, 649 - r).
    EXPECT_EQ(h.pixel(999 - 65, 649 - 515), PLAYER_GREEN);    // the player, world (65, 515)
    EXPECT_EQ(h.pixel(999 - 930, 649 - 287), PORTAL_PURPLE);  // the exit, world (930, 287)
    // Shown (500, 5) is world (499, 644), close to the bottom edge of the unturned level.
    EXPECT_EQ(h.pixel(500, 5), BLACK);                        // the floor runs along the top
    EXPECT_EQ(h.pixel(999 - 500, 649 - 200), WHITE);

    replay::Options quarter;
    quarter.level = 3;
    quarter.shots = {{20, dir.file("quarter.bmp")}};
    // The rows are not needed here; the run is made for its shot.
    replayRows("click 600 400\n19*\n", quarter);
    const Image q = loadShot(dir.file("quarter.bmp"));
    // For c < 650 shown (c, r) is world (999 - r, c); beyond, the unturned frame.
    EXPECT_EQ(q.pixel(584, 999 - 900), PORTAL_PURPLE);  // the exit, world (900, 584)
    // Shown (300, 10) is world (989, 300), near the right edge.
    EXPECT_EQ(q.pixel(300, 10), BLACK);                 // the right wall runs along the top
    // Shown (640, 300) is world (699, 640), so the floor, which is low in the world, stands
    // upright here.
    EXPECT_EQ(q.pixel(640, 300), BLACK);                // the floor down the right side of the square
    EXPECT_EQ(q.pixel(832, 600), BLACK);                // world (832, 600), unturned: a platform
    EXPECT_EQ(q.pixel(700, 100), WHITE);
    // World columns left of 350, the player's among them, are not shown at all.
    int green = 0;
    // The 650 rows of the turned square cover world x from 999 down to 350, and the unturned strip
    // begins at x 650. The player, still near the left edge, falls in neither, so the whole
    // picture is searched for a green pixel.
    for (int r = 0; r < q.height(); ++r) {
        for (int c = 0; c < q.width(); ++c) green += q.pixel(c, r) == PLAYER_GREEN;
    }
    EXPECT_EQ(green, 0);
}

TEST(Replay, DrawingEveryFrameChangesNothing) {
    TempDir dir;
    // The click is frame 7 after six menu frames, the walk right runs to frame 307 and the walk
    // left to 507. Shot 3 therefore catches the menu and shot 400 the game in play.
    const std::string script = "move 600 400\n5*\nclick 600 400 d\n300* d space\n200* a\n";
    replay::Options lazy, eager;
    lazy.shots = {{3, dir.file("lazy-menu.bmp")}, {400, dir.file("lazy-play.bmp")}};
    eager.shots = {{3, dir.file("eager-menu.bmp")}, {400, dir.file("eager-play.bmp")}};
    eager.draw_every_frame = true;
    // Equal rows show that drawing does not feed back into the simulation. The files are then
    // compared byte by byte, since a drawing that kept state from earlier frames could change a
    // later picture while the rows stayed equal.
    EXPECT_EQ(replayRows(script, lazy), replayRows(script, eager));
    EXPECT_EQ(slurp(dir.file("lazy-menu.bmp")), slurp(dir.file("eager-menu.bmp")));
    EXPECT_EQ(slurp(dir.file("lazy-play.bmp")), slurp(dir.file("eager-play.bmp")));
}

TEST(Replay, EventsHappenInTheOrderWritten) {
    TempDir dir;
    const struct {
        const char* script;
        const char* stage;
    } cases[] = {
        {"move 600 400 wheel\n", "game"},  // the wheel steps at the new position
        {"wheel move 600 400\n", "menu"},  // still at (0, 0)
        {"click 10 10 move 600 400 wheel\n", "game"},
        {"move 600 400\nwheel\n", "game"},  // the pointer stays from line to line
        {"click 600 400 5\n", "game"},
    };
    for (const auto& c : cases) {
        // Field 1 is the stage. It turns to "game" only if the click or wheel step came while the
        // pointer was on the button, so the stage tells in which order the events were applied.
        EXPECT_EQ(fields(replayRows(c.script).back())[1], c.stage) << c.script;
    }
    // The button is drawn for the pointer as the whole line leaves it.
    replay::Options options;
    // All three moves are in frame 1, and the shot must follow the last of them, (650, 330), not
    // the ones it passed through.
    options.shots = {{1, dir.file("hover.bmp")}};
    replayRows("move 0 0 move 600 400 move 650 330\n", options);
    EXPECT_EQ(loadShot(dir.file("hover.bmp")).pixel(505, 330), GREEN);
}

TEST(Replay, AQuitEndsTheRunAfterItsFrame) {
    // The quit belongs to a line repeated five times, but the run stops after the first repeat.
    // That leaves the header, the click and one frame with D held, which moves x from 50 to 53.
    const auto rows = replayRows("click 600 400\n5* d quit\n100* d\n");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(fields(rows[2])[4], "53");
    // The parsed script is cut in the same way: three idle frames and the first of the four quit
    // frames make 4, and the last line adds none.
    EXPECT_EQ(parseScript("3*\n4* quit\n9*\n").frames(), 4u);
}

TEST(Replay, BlankAndCommentLinesAreNotFrames) {
    // Four frames remain: "idle" and "-" give one each and "2*" gives two. The spaces, the lone
    // carriage return and the comments after tokens add nothing.
    const auto rows = replayRows("# a run\n\n   \nidle # one\n-\t\n\r\n2* # three\n");
    EXPECT_EQ(rows.size(), 1u + 4);
}

// Editors on Windows start a file with a byte order mark and end lines with CRLF.
TEST(Replay, AByteOrderMarkAndCrlfReadAsAPlainScript) {
    const std::string plain = "click 600 400\n3* d\n# walk\n2* space a\n";
    const std::string bom = "\xEF\xBB\xBF";
    const struct {
        const char* what;
        std::string script;
    } cases[] = {
        {"a byte order mark", bom + plain},
        {"CRLF", "click 600 400\r\n3* d\r\n# walk\r\n2* space a\r\n"},
        {"both, no last line end", bom + "click 600 400\r\n3* d\r\n\r\n2* space a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(replayRows(c.script), replayRows(plain)) << c.what;
    }
    // Only at the very start: anywhere else it is a wrong token.
    EXPECT_THROW(parseScript("idle\n" + bom + "idle\n"), ScriptError);
    // Even one space before the mark makes it a token, while a script of the mark alone is an
    // empty one.
    EXPECT_THROW(parseScript(" " + bom + "idle\n"), ScriptError);
    EXPECT_EQ(parseScript(bom).frames(), 0u);
}

// A script read line by line as its frames come gives the frames of the
// script read whole, and countFrames counts them, a quit included.
TEST(ScriptFrames, StreamedFromTextAsFromTheParsedScript) {
    for (const std::string text :
         {"click 600 400\n3* d\n\nmove 5 6 wheel\n2* a space\n", "\xEF\xBB\xBF\n3* d quit\n4*\n", "", "# nothing\n"}) {
        // Both readers start from the same text: one walks the parsed Script, the other parses as
        // it goes. The second text covers both the byte order mark and a quit inside a repeat, and
        // the last two have no frames.
        const Script script = parseScript(text);
        EXPECT_EQ(countFrames(text), script.frames()) << text;
        ScriptFrames whole(script);
        ScriptFrames streamed{ScriptReader(text)};
        // The bound leaves room for the null that ends both sources, and stops the loop if one of
        // them never ends.
        for (std::uint64_t i = 0; i <= script.frames() + 1; ++i) {
            const FrameInput* a = whole.next();
            const FrameInput* b = streamed.next();
            // Both must end at the same frame. This is an ASSERT because a and b are dereferenced
            // right after it.
            ASSERT_EQ(a == nullptr, b == nullptr) << text << " frame " << i;
            if (a == nullptr) break;
            EXPECT_EQ(a->events, b->events);
            EXPECT_EQ(a->mouse_pos, b->mouse_pos);
            EXPECT_TRUE(a->keys.a == b->keys.a && a->keys.d == b->keys.d && a->keys.space == b->keys.space);
        }
    }
    // Lines after a quit never run, but must read.
    EXPECT_THROW(countFrames("quit\njump\n"), ScriptError);
}

#ifndef _WIN32  // the POSIX shell and its statuses; Windows runs the real tool in its own tests
// The real tool: status and the one line it prints.
struct Outcome {
    // The program's exit code, already taken out of the wait status.
    int status;
    std::string out, err;
};

Outcome runTool(const std::string& arguments, const std::string& script) {
    TempDir dir;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the shell opens it as standard input.
    std::ofstream(dir.file("script")) << script;
    const std::string command = std::string(FERUNDO_REPLAY) + " " + arguments + " < " + dir.file("script") + " > " +
                                dir.file("out") + " 2> " + dir.file("err");
    // On POSIX, std::system returns a wait status, not the exit code, hence WEXITSTATUS below.
    const int raw = std::system(command.c_str());
    return {WEXITSTATUS(raw), slurp(dir.file("out")), slurp(dir.file("err"))};
}

TEST(ReplayTool, WrongScriptLinesAreRejectedBeforeAnyFrame) {
    const struct {
        const char* script;
        const char* message;
    } cases[] = {
        {"jump\n", "line 1: unknown token 'jump'"},
        {"idle\n# note\n\nd bogus\n", "line 4: unknown token 'bogus'"},
        {"move 10\n", "line 1: 'move' needs two integers"},
        {"move 10 x\n", "line 1: 'x' is not an integer in range (after 'move')"},
        {"move 1.5 2\n", "line 1: '1.5' is not an integer in range (after 'move')"},
        {"click 1 99999999999\n", "line 1: '99999999999' is not an integer in range (after 'click')"},
        {"click 1 2 6\n", "line 1: button '6' is not 1 to 5"},
        {"click 1 2 0\n", "line 1: button '0' is not 1 to 5"},
        {"click 1 2 -1\n", "line 1: button '-1' is not 1 to 5"},
        {"0* d\n", "line 1: repeat count must be at least 1"},
        {"x* d\n", "line 1: repeat count 'x*' is not a whole number"},
        {"-2* d\n", "line 1: repeat count '-2*' is not a whole number"},
        {"99999999999999999999* d\n", "line 1: repeat count '99999999999999999999*' is not a whole number"},
        {"d 3*\n", "line 1: a repeat prefix such as '3*' must start the line"},
        {"*\n", "line 1: unknown token '*'"},  // a star with no count is no repeat prefix
        {"d *\n", "line 1: unknown token '*'"},
        {"d\nmove 1 2 \x01\xff\n",
         "line 2: unknown token '?"
         "?'"},
        {"4611686018427387904* d\n1* d\n", "line 2: the script is too long"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = runTool("", c.script);
        EXPECT_EQ(outcome.status, 2) << c.script;
        EXPECT_EQ(outcome.err, std::string("ferundo-replay: ") + c.message + "\n");
        // Not even the CSV header may appear, which shows that the whole script is checked before
        // output starts.
        EXPECT_EQ(outcome.out, "") << c.script;
    }
}

TEST(ReplayTool, WrongCommandLines) {
    const char* script = "click 600 400\n9*\n";
    for (const char* arguments : {"--level", "--level x", "--level 99999999999", "--shot 5", "--shot 0:a.bmp",
                                  "--shot x:a.bmp", "--frames 3", "/no/such/script", "a b"}) {
        const Outcome outcome = runTool(arguments, script);
        EXPECT_EQ(outcome.status, 2) << arguments;
        // rfind with position 0 can match only at the start, so this is a test for the prefix.
        EXPECT_EQ(outcome.err.rfind("ferundo-replay: ", 0), 0u) << arguments;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << arguments;
    }
    // A lone "-" names standard input as the script. The output has 11 lines: the header, the
    // click and nine idle frames.
    const Outcome fine = runTool("--level 2 -", script);
    EXPECT_EQ(fine.status, 0);
    EXPECT_EQ(std::count(fine.out.begin(), fine.out.end(), '\n'), 11);
    EXPECT_NE(fine.out.find("\n10,game,2,180,"), std::string::npos);
}

// A shot the run never reaches: every row of the run, then one line and status 1.
TEST(ReplayTool, AShotPastTheRunsEndComesAfterItsRows) {
    // Here rows counts frames, without the header. When several shots are out of reach the message
    // names the earliest, not the first given: of 5, 9999 and 12 it is 12. With a quit on the
    // second line the run is 2 frames long, whatever follows.
    const struct {
        const char* script;
        std::vector<int> shots;
        int status;
        int rows;
        const char* message;
    } cases[] = {
        {"click 600 400\n9*\n", {10}, 0, 10, ""},
        {"click 600 400\n9*\n", {11}, 1, 10, "the run ended after frame 10, before the shot at 11"},
        {"click 600 400\n9*\n", {5, 9999, 12}, 1, 10, "the run ended after frame 10, before the shot at 12"},
        {"click 600 400\nquit\n8*\n", {2}, 0, 2, ""},
        {"click 600 400\nquit\n8*\n", {3}, 1, 2, "the run ended after frame 2, before the shot at 3"},
        {"", {1}, 1, 0, "the run ended after frame 0, before the shot at 1"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::string arguments;
        for (const int f : c.shots)
            arguments += " --shot " + std::to_string(f) + ":" + dir.file(std::to_string(f) + ".bmp");
        const Outcome outcome = runTool(arguments, c.script);
        EXPECT_EQ(outcome.status, c.status) << c.script << arguments;
        // An empty message stands for nothing on standard error.
        EXPECT_EQ(outcome.err, *c.message ? std::string("ferundo-replay: ") + c.message + "\n" : "") << arguments;
        EXPECT_EQ(std::count(outcome.out.begin(), outcome.out.end(), '\n'), 1 + c.rows) << c.script << arguments;
        // A shot within the run is still written when a later one fails: in the third case 5.bmp
        // exists, while 12.bmp and 9999.bmp do not.
        for (const int f : c.shots) EXPECT_EQ(fs::exists(dir.file(std::to_string(f) + ".bmp")), f <= c.rows) << f;
    }
}
#endif

// Whatever frames were played live, their script plays the very same inputs.
TEST(ScriptRecorder, ItsScriptGivesBackEveryFrameAsItCame) {
    std::vector<FrameInput> played;
    const auto frame = [&](Keys keys, Point pointer, std::vector<Event> events = {}) {
        played.push_back({std::move(events), keys, pointer});
    };
    frame(NONE, {0, 0});
    for (int i = 0; i < 3; ++i) frame(NONE, {10, 20});
    // This press is at the pointer's own position, while the two events in the next frame are
    // elsewhere and leave the pointer at (601, 400). The script has to keep event positions and
    // the final pointer apart.
    frame(NONE, {600, 400}, {{Event::Kind::press, {600, 400}, 1}});
    frame(D, {601, 400}, {{Event::Kind::press, {5, 6}, 3}, {Event::Kind::wheel, {7, 8}}});
    // The third key changes its state around each multiple of 7, so the recorder has to break its
    // repeats again and again.
    for (int i = 0; i < 250; ++i) frame(Keys{true, true, i % 7 == 0}, {601, 400});
    // The quit comes last because parsing drops frames after it.
    frame(A, {601, 400}, {{Event::Kind::wheel, {601, 400}}, {Event::Kind::quit}});
    ScriptRecorder recorder("a test");
    std::string streamed;
    for (std::size_t i = 0; i < played.size(); ++i) {
        recorder.add(played[i]);
        // Taken at frames 0, 100 and 200 of the 257, so pieces end in the middle of the long
        // stretch. Joined together they must still parse to the same frames.
        if (i % 100 == 0) streamed += recorder.takeFinished(true);  // as written to a stream, once a second
    }
    streamed += recorder.takeFinished(true);
    // The two texts need not be equal; each is held to the same frames.
    for (const std::string& text : {recorder.text(), streamed}) {
        EXPECT_EQ(text.rfind("# a test\n", 0), 0u);
        const Script script = parseScript(text);
        ScriptFrames frames(script);
        for (const FrameInput& expected : played) {
            const FrameInput* got = frames.next();
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(got->events, expected.events);
            EXPECT_EQ(got->mouse_pos, expected.mouse_pos);
            EXPECT_TRUE(got->keys.a == expected.keys.a && got->keys.d == expected.keys.d &&
                        got->keys.space == expected.keys.space);
        }
        EXPECT_EQ(frames.next(), nullptr);
    }
    // Three equal frames at (10, 20) become a move line for the first and a repeat for the other
    // two, as the pointer stays where it was.
    EXPECT_NE(recorder.text().find("\nmove 10 20\n2* idle\n"), std::string::npos) << recorder.text();
}

#ifndef _WIN32
// A full disk (a shot's temporary file on /dev/full) is said in the C
// library's words, and no temporary file or half a picture stays.
TEST(ReplayTool, AFullDiskIsSaidAndLeavesNothing) {
    TempDir dir;
    const std::string shot = dir.file("a.bmp");
    // Writing to /dev/full fails with "no space left", so a link to it at the temporary name makes
    // the write fail without filling a disk.
    fs::create_symlink("/dev/full", shot + ".partial");
    const Outcome outcome = runTool("--shot 3:" + shot, "click 600 400\n9*\n");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "ferundo-replay: cannot write " + shot + ": No space left on device\n");
    // symlink_status looks at the link itself, not at the device it points to.
    EXPECT_FALSE(fs::exists(fs::symlink_status(shot + ".partial")));
    EXPECT_FALSE(fs::exists(shot));
}

// Each whole file the tool writes is on the disk before it takes its name,
// as the game's bests are: a crash after the rename never leaves it empty.
TEST(ReplayTool, WholeFilesReachTheDiskBeforeTheirRename) {
    TempDir dir;
    std::ofstream(dir.file("script")) << "click 600 400\n9*\n";
    // LeakSanitizer cannot run under ptrace: a sanitizer build's tool leaves it out here.
    const std::string command = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" strace -f -o " +
                                dir.file("trace") + " -e trace=openat,fsync,rename,renameat,renameat2 " +
                                FERUNDO_REPLAY + " --shot 3:" + dir.file("a.bmp") + " --shot 7:" + dir.file("b.bmp") +
                                " " + dir.file("script") + " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string trace = slurp(dir.file("trace"));
    for (const char* name : {"a.bmp", "b.bmp"}) {
        const std::string partial = dir.file(name) + ".partial";
        const std::size_t opened = trace.find("\"" + partial + "\", O_WRONLY");
        ASSERT_NE(opened, std::string::npos) << trace;
        // strace ends a call with ") = " and its result, so the text from there to the end of the
        // line is the descriptor: ") = 7" gives "7", and the sync to look for is "fsync(7)".
        const std::size_t fd_at = trace.find(") = ", opened) + 4;
        const std::string fd = trace.substr(fd_at, trace.find('\n', fd_at) - fd_at);
        // The search starts at this file's open, since the second picture may get the same
        // descriptor number as the first.
        const std::size_t synced = trace.find("fsync(" + fd + ")", opened);
        const std::size_t renamed = trace.find("\"" + partial + "\", \"" + dir.file(name) + "\")", opened);
        ASSERT_NE(renamed, std::string::npos) << trace;
        // A missing fsync gives npos, the largest value, so it fails this comparison too.
        EXPECT_LT(synced, renamed) << name << ":\n" << trace;
    }
}

TEST(ReplayTool, HelpAndVersionRunNothing) {
    const Outcome help = runTool("--help", "quit\n");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: ferundo-replay [", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--record OUT"), std::string::npos);
    EXPECT_NE(help.out.find("--shot F:PATH"), std::string::npos);
    EXPECT_NE(help.out.find("--link [--level N] [--base URL] SCRIPT"), std::string::npos);
    EXPECT_EQ(help.err, "");
    const Outcome version = runTool("--version", "quit\n");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "ferundo-replay " FERUNDO_VERSION "\n");
}

// The link holds the script's very bytes, comments and all, and its level.
TEST(ReplayTool, LinkPrintsTheRunsFragmentAfterItsBase) {
    const std::string script = "# kept\nclick 600 400\n112*\n151* D\n";
    // The options may come in any of these orders. The level is added to the link for 3 and 0, but
    // not for 5, which gives the same link ending as no --level at all.
    const struct {
        const char* arguments;
        std::string prefix, suffix;
    } cases[] = {
        {"--link", "#run=", ""},
        {"--link -", "#run=", ""},
        {"--level 3 --link", "#run=", "&level=3"},
        {"--link --level 5 --base http://127.0.0.1:8000/index.html", "http://127.0.0.1:8000/index.html#run=", ""},
        {"--base https://example.org/ --link --level 0", "https://example.org/#run=", "&level=0"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = runTool(c.arguments, script);
        EXPECT_EQ(outcome.status, 0) << c.arguments << ": " << outcome.err;
        EXPECT_EQ(outcome.err, "");
        const std::string link = outcome.out.substr(0, outcome.out.size() - 1);
        EXPECT_EQ(outcome.out.back(), '\n');
        // These two must hold before the prefix and suffix lengths are subtracted below.
        ASSERT_EQ(link.rfind(c.prefix, 0), 0u) << link;
        ASSERT_TRUE(link.ends_with(c.suffix)) << link;
        const std::string data = link.substr(c.prefix.size(), link.size() - c.prefix.size() - c.suffix.size());
        // Decoding and inflating must give back the exact script, so the comment line has to
        // survive as well.
        EXPECT_EQ(rawInflate(fromBase64url(data), 1 << 20), script) << c.arguments;
    }
}

// A run the page would refuse, or a link a browser would not open: one
// line with the size, the bound and what to do instead, and no link.
TEST(ReplayTool, LinkRefusesARunTooLongForALink) {
    std::string random_comments;  // text that deflate cannot shrink much
    // A fixed seed gives the same text on each run, as the standard fixes this generator's
    // sequence.
    std::mt19937 random(24);
    while (random_comments.size() < 3000000) {
        random_comments += "# ";
        // Adding 0 to 93 to '!' gives the printable ASCII characters without the space, so no line
        // break can end the comment early.
        for (int i = 0; i < 78; ++i) random_comments += static_cast<char>('!' + random() % 94);
        random_comments += "\n";
    }
    // The script is now 3000083 bytes, below the byte limit, so it is the length of the link that
    // refuses it.
    random_comments += "idle\n";
    const auto filled = [](std::size_t bytes) {  // "idle" lines, then a comment to make up `bytes`
        // The idle lines stop 5 to 9 bytes short, which leaves room for "#", the filler and the
        // line end. For 4194304 bytes they take 4194295, and the comment takes 9 with 7 filler
        // characters.
        std::string script(bytes / 5 * 5 - 5, '\0');
        for (std::size_t i = 0; i < script.size(); i += 5) script.replace(i, 5, "idle\n");
        return script + "#" + std::string(bytes - script.size() - 2, 'x') + "\n";
    };
    const struct {
        std::string script;
        int status;
        std::string message, then;  // the line's start, and what it says after the size
    } cases[] = {
        {filled(MAX_LINK_SCRIPT_BYTES), 0, "", ""},
        {filled(MAX_LINK_SCRIPT_BYTES + 1), 1,
         "ferundo-replay: the run is too long for a link: its script holds 4194305 bytes, more than the 4194304 the "
         "page reads; keep the script as a file to share, or make a video of it (--video)\n",
         ""},
        {random_comments, 1, "ferundo-replay: the run is too long for a link: it would be ",
         " characters, more than the 2000000 a browser opens; keep the script as a file to share, or make a video of "
         "it (--video)\n"},
    };
    for (const auto& c : cases) {
        // Checks the table itself: only the script of exactly the largest size is expected to
        // pass.
        ASSERT_EQ(c.script.size() == MAX_LINK_SCRIPT_BYTES, c.status == 0);
        const Outcome outcome = runTool("--link", c.script);
        EXPECT_EQ(outcome.status, c.status) << outcome.err;
        if (c.status == 0) {
            EXPECT_EQ(outcome.out.rfind("#run=", 0), 0u);
            EXPECT_EQ(outcome.err, "");
            continue;
        }
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err.substr(0, c.message.size()), c.message);
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
        // Where the message above is already the whole line, then is empty and this holds for any
        // text.
        EXPECT_TRUE(outcome.err.ends_with(c.then)) << outcome.err;
    }
}

TEST(ReplayTool, LinkBounds) {
    const struct {
        std::size_t bytes, characters;
        bool refused;
    } cases[] = {
        {MAX_LINK_SCRIPT_BYTES, MAX_LINK_CHARACTERS, false},
        {MAX_LINK_SCRIPT_BYTES + 1, 100, true},
        {100, MAX_LINK_CHARACTERS + 1, true},
        {0, 0, false},
    };
    for (const auto& c : cases) {
        // linkRefusal gives an empty text when the link may be made. Both limits are inclusive,
        // and going over either one is enough to refuse.
        EXPECT_EQ(linkRefusal(c.bytes, c.characters).empty(), !c.refused) << c.bytes << " " << c.characters;
    }
    EXPECT_EQ(MAX_LINK_SCRIPT_BYTES, 4194304u);
    EXPECT_EQ(MAX_LINK_CHARACTERS, 2000000u);
}

// Typed at a terminal, `--link` alone would wait for a run no one types.
TEST(ReplayTool, LinkWithoutAScriptOnATerminalPrintsTheUsage) {
    TempDir dir;
    // script(1) gives the tool a terminal of its own as standard input.
    const std::string command = "script -qec '" + std::string(FERUNDO_REPLAY) + " --link 2> " + dir.file("err") +
                                "; echo status $?' " + dir.file("shown") + " < /dev/null > /dev/null";
    // This is the status of the final echo, not of the tool, so 0 says only that the session ran.
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_NE(slurp(dir.file("shown")).find("status 2"), std::string::npos) << slurp(dir.file("shown"));
    const std::string err = slurp(dir.file("err"));
    EXPECT_EQ(err.rfind("ferundo-replay: --link wants a script (usage: ferundo-replay ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(slurp(dir.file("shown")).find("#run="), std::string::npos);
}

TEST(ReplayTool, LinkRefusesWhatWouldNotPlay) {
    // A null message means that only the form is checked: the prefix and a single line. These
    // cases are options that do not go with --link, --base without --link, a base that already has
    // a fragment, and --base without a value.
    const struct {
        const char* arguments;
        const char* script;
        const char* message;
    } cases[] = {
        {"--link", "idle\njump\n", "ferundo-replay: line 2: unknown token 'jump'\n"},
        {"--link --shot 1:a.bmp", "idle\n", nullptr},
        {"--link --window", "idle\n", nullptr},
        {"--base http://h/", "idle\n", nullptr},
        {"--link --base http://h/#run=x", "idle\n", nullptr},
        {"--link --base", "idle\n", nullptr},
    };
    for (const auto& c : cases) {
        const Outcome outcome = runTool(c.arguments, c.script);
        EXPECT_EQ(outcome.status, 2) << c.arguments;
        EXPECT_EQ(outcome.out, "") << c.arguments;
        if (c.message != nullptr) {
            EXPECT_EQ(outcome.err, c.message);
        }
        EXPECT_EQ(outcome.err.rfind("ferundo-replay: ", 0), 0u) << c.arguments;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << c.arguments;
    }
}
#endif

}  // namespace
}  // namespace ferundo
