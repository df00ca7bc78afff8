// ferundo-replay --times: the splits the rules fix, as the replay's CSV rows show them.
#include <gtest/gtest.h>

#include <algorithm>

#include <fstream>
#include <sstream>

#include "race/run_times.hpp"
#include "tests/support/files.hpp"
#include "tests/support/replay_support.hpp"
#include "tests/support/tool_support.hpp"

namespace ferundo {
namespace {

using namespace ferundo::testing;

#ifndef _WIN32  // the POSIX shell and its statuses; Windows runs the real tool in its own tests

const std::string SCRIPTS = std::string(FERUNDO_TESTS_DIR) + "/scripts/";

// The real tool with `arguments`, the script given as a file.
Outcome replayTool(const std::string& arguments, const std::string& script) {
    TempDir dir;
    std::ofstream(dir.file("run.txt")) << script;
    return runShell(dir, std::string(FERUNDO_REPLAY) + " " + arguments + " " + dir.file("run.txt"));
}

// The splits as the tool's CSV shows them: `LEVEL,FRAMES` for each row whose
// lvl differs from the row before, FRAMES counted from the first play row as 1.
std::string splitsOfCsv(const std::string& csv, int level) {
    std::istringstream rows(csv);
    std::string row, splits;
    std::getline(rows, row);  // the header
    std::uint64_t start = 0;
    for (int lvl = level; std::getline(rows, row);) {
        const auto f = fields(row);
        const std::uint64_t frame = std::stoull(f[0]);
        if (start == 0 && f[1] == "game") start = frame;
        if (std::stoi(f[2]) != lvl) {
            splits += std::to_string(lvl) + "," + std::to_string(frame - start + 1) + "\n";
            lvl = std::stoi(f[2]);
        }
    }
    return splits;
}

std::string splitsOfCsv(const std::string& arguments, const std::string& script, int level) {
    const Outcome csv = replayTool(arguments, script);
    EXPECT_EQ(csv.status, 0) << csv.err;
    return splitsOfCsv(csv.out, level);
}

TEST(Times, TheCupRunFinishesInTheFrameItsCsvFirstShowsLevelSix) {
    const std::string cup = slurp(SCRIPTS + "cup.txt");
    const Outcome csv = replayTool("", cup);
    ASSERT_EQ(csv.status, 0) << csv.err;
    std::istringstream rows(csv.out);
    std::uint64_t start = 0, six = 0;
    for (std::string row; std::getline(rows, row) && six == 0;) {
        const auto f = fields(row);
        if (start == 0 && f[1] == "game") start = std::stoull(f[0]);
        if (f[2] == "6") six = std::stoull(f[0]);
    }
    ASSERT_EQ(start, 22u);  // 21 menu frames before the click
    ASSERT_EQ(six, 414u);
    for (const char* arguments : {"--times", "--times --level 5", "--level 5 --times"}) {
        const Outcome times = replayTool(arguments, cup);
        EXPECT_EQ(times.status, 0) << arguments;
        EXPECT_EQ(times.out, "5," + std::to_string(six - start + 1) + "\n") << arguments;
        EXPECT_EQ(times.err, "") << arguments;
    }
}

TEST(Times, TheAllLevelsRunSplitsOnEveryLevelAsItsCsvShows) {
    const std::string run = slurp(SCRIPTS + "all-levels.txt");
    ASSERT_EQ(startLevelOf(run), 1);
    const Outcome times = replayTool("--times --level 1", run);
    ASSERT_EQ(times.status, 0) << times.err;
    EXPECT_EQ(times.out, "1,310\n2,710\n3,984\n4,1254\n5,1378\n");
    EXPECT_EQ(times.out, splitsOfCsv("--level 1", run, 1));
    EXPECT_EQ(times.err, "");
}

// A recorded run's first comment names its start level: every mode plays it
// from there without --level, and a --level that says otherwise is one line
// and status 2.
TEST(Times, TheRunsOwnStartLevelIsPlayedWithoutLevel) {
    const std::string run = slurp(SCRIPTS + "all-levels.txt");
    EXPECT_EQ(replayTool("--times", run).out, "1,310\n2,710\n3,984\n4,1254\n5,1378\n");
    EXPECT_EQ(replayTool("", run).out, replayTool("--level 1", run).out);
    const Outcome link = replayTool("--link", run);
    EXPECT_EQ(link.status, 0) << link.err;
    EXPECT_NE(link.out.find("&level=1"), std::string::npos) << link.out;
    for (const char* arguments : {"--times --level 2", "--level 5", "--link --level 3"}) {
        const Outcome refused = replayTool(arguments, run);
        EXPECT_EQ(refused.status, 2) << arguments;
        EXPECT_EQ(refused.out, "") << arguments;
        EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
        EXPECT_NE(refused.err.find("start level 1"), std::string::npos) << refused.err;
    }
}

// Whether or not the run finishes, every split it makes and status 0.
TEST(Times, RunsThatNeverFinishStillPrintTheirSplits) {
    const std::string all = slurp(SCRIPTS + "all-levels.txt");
    const std::string cup = slurp(SCRIPTS + "cup.txt");
    const struct {
        std::string script;
        int level;
        const char* splits;
    } cases[] = {
        {"50*\n", 5, ""},                                            // never leaves the menu
        {"click 700 524\n500*\n", 5, ""},                            // just outside the button
        {all.substr(0, all.find("39* D SPACE")), 1, "1,310\n"},      // stops on level 2
        {"3*\n" + all, 1, "1,310\n2,710\n3,984\n4,1254\n5,1378\n"},  // menu frames count no time
        {all.substr(all.find('\n') + 1), 2, ""},                     // level 1's keys go nowhere on level 2
        {cup, 4, ""},
        {cup, 0, ""},  // the empty levels have no exit
        {cup, 6, ""},
        {"click 600 400\n112*\n151* D\n10* SPACE\n100*\nquit\n100*\n", 5, ""},  // closed in the jump
    };
    for (const auto& c : cases) {
        const std::string level = "--level " + std::to_string(c.level);
        const Outcome times = replayTool("--times " + level, c.script);
        EXPECT_EQ(times.status, 0) << c.script;
        EXPECT_EQ(times.out, c.splits) << c.script;
        EXPECT_EQ(times.out, splitsOfCsv(level, c.script, c.level)) << c.script;
    }
}

TEST(Times, WrongScriptsAndCommandLinesPrintNoTimes) {
    const struct {
        const char* arguments;
        const char* script;
        const char* message;  // the whole line, where it is not a usage line
    } cases[] = {
        {"--times", "idle\njump\n", "ferundo-replay: line 2: unknown token 'jump'\n"},
        {"--times --level x", "idle\n", ""},
        {"--times --window", "idle\n", ""},
        {"--times --video run.mp4", "idle\n", ""},
        {"--times --record run.txt", "idle\n", ""},
        {"--times --link", "idle\n", ""},
        {"--times --shot 1:a.bmp", "idle\n", ""},
        {"--times --ghost ghost.txt", "idle\n", ""},
    };
    for (const auto& c : cases) expectRefused(replayTool(c.arguments, c.script), c.message, c.arguments);
}

TEST(Times, HelpNamesTimesAndGhost) {
    const Outcome help = replayTool("--help", "");
    EXPECT_EQ(help.status, 0);
    for (const char* named : {"--times [--level N] SCRIPT", "--ghost GHOST", "LEVEL,FRAMES", "start frame"}) {
        EXPECT_NE(help.out.find(named), std::string::npos) << named;
    }
}

#endif

}  // namespace
}  // namespace ferundo
