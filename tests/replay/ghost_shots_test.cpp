// ferundo-replay --ghost: the ghost in the shots exactly where a replay of its
// own script puts the player, turned with the view, and nowhere else.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "desktop/sdl_image.hpp"
#include "race/ghost_layer.hpp"
#include "tests/support/files.hpp"
#include "tests/support/ghost_support.hpp"
#include "tests/support/tool_support.hpp"

namespace ferundo {
namespace {

using namespace ferundo::testing;
#ifndef _WIN32  // the POSIX shell and its statuses; Windows runs the real tool in its own tests

const std::string SCRIPTS = std::string(FERUNDO_TESTS_DIR) + "/scripts/";

// The live run stands about where it starts; its start frame is its 7th, the
// ghost's its 22nd, so only lining up start frames puts the ghost right.
constexpr const char* LIVE = "move 300 300\n5*\nclick 600 400\n1500*\n";
constexpr std::uint64_t LIVE_MENU_FRAMES = 6;

// The real tool, with `arguments` after --level; the live run read from a
// file given on the command line, or else from standard input.
Outcome replayTool(const TempDir& dir, int level, const std::string& arguments, bool live_file = true) {
    std::ofstream(dir.file("live.txt")) << LIVE;
    return runShell(dir, std::string(FERUNDO_REPLAY) + " --level " + std::to_string(level) + " " + arguments +
                             (live_file ? " " + dir.file("live.txt") + " < /dev/null" : " < " + dir.file("live.txt")));
}

Image shot(const std::string& path) {
    const SurfacePtr bmp(SDL_LoadBMP(path.c_str()));
    return imageOf(bmp.get());
}

TEST(GhostShots, TheGhostIsWhereItsOwnReplayPutsThePlayerTurnedWithTheView) {
    const std::string ghost_file = SCRIPTS + "all-levels.txt";
    const std::vector<GhostPlace> ghost = ghostPlaces(slurp(ghost_file), 1);  // its first comment: level 1
    ASSERT_EQ(ghost.size(), 1408u);
    const struct {
        int level;            // the live run's
        std::uint64_t time;   // the run's time at the shot
        int angle;            // the live view's turn then
        bool shows;           // on the live level, its script still running
        bool beside = false;  // also in the columns a quarter turn leaves unturned
    } cases[] = {
        {1, 1, 0, true},  // the start frame: both jump, the ghost a step ahead
        {1, 100, 0, true},        {1, 250, 0, true},
        {2, 100, 180, false},  // still on level 1
        {2, 400, 180, true},      {2, 650, 180, true},
        {3, 800, 90, true},        // under the ledges: in the turned square only
        {3, 950, 90, true, true},  // over the tall wall: in the square and beside it
        {4, 1100, 0, true},        // level 4 built first keeps the start angle, whatever the ghost saw
        {5, 1300, 0, true},       {6, 1390, 0, true},  // falling after the cup
        {6, 1420, 0, false},                           // its script has run out
    };
    std::map<int, std::string> shots_of;
    for (const auto& c : cases) {
        shots_of[c.level] += " --shot " + std::to_string(LIVE_MENU_FRAMES + c.time) + ":" + std::to_string(c.time);
    }
    TempDir dir;
    std::map<int, std::vector<std::string>> live_rows;
    for (const auto& [level, shots] : shots_of) {
        std::string with_ghost, without;
        std::istringstream each(shots);
        for (std::string option, shot; each >> option >> shot;) {
            const std::string frame = shot.substr(0, shot.find(':'));
            const std::string name = dir.file(std::to_string(level) + "-" + shot.substr(shot.find(':') + 1));
            with_ghost += " --shot " + frame + ":" + name + "-ghost.bmp";
            without += " --shot " + frame + ":" + name + ".bmp";
        }
        const Outcome raced = replayTool(dir, level, "--ghost " + ghost_file + with_ghost);
        ASSERT_EQ(raced.status, 0) << raced.err;
        const Outcome alone = replayTool(dir, level, without);
        ASSERT_EQ(alone.status, 0) << alone.err;
        EXPECT_EQ(raced.out, alone.out) << "the ghost is never in the CSV";
        std::istringstream lines(alone.out);
        for (std::string row; std::getline(lines, row);) live_rows[level].push_back(row);
    }
    for (const auto& c : cases) {
        const std::string what = "level " + std::to_string(c.level) + " at " + std::to_string(c.time);
        const auto live = fields(live_rows[c.level].at(LIVE_MENU_FRAMES + c.time));
        ASSERT_EQ(live[1], "game") << what;
        ASSERT_EQ(std::stoi(live[3]), c.angle) << what;
        std::optional<Rect> square;
        if (c.time <= ghost.size() && ghost[c.time - 1].level == std::stoi(live[2])) square = ghost[c.time - 1].square;
        ASSERT_EQ(square.has_value(), c.shows) << what;
        const std::string name = dir.file(std::to_string(c.level) + "-" + std::to_string(c.time));
        const Image with = shot(name + "-ghost.bmp");
        const Image without = shot(name + ".bmp");
        const int changed = expectGhostOver(with, without, square, c.angle, what);
        if (c.shows) {
            EXPECT_GT(changed, 0) << what;
            int beside = 0;
            for (int r = 0; r < with.height(); ++r) {
                for (int x = 650; x < with.width(); ++x) beside += with.pixel(x, r) != without.pixel(x, r);
            }
            if (c.angle == 90) {
                EXPECT_EQ(beside > 0, c.beside) << what;
            }
        } else {
            EXPECT_EQ(slurp(name + "-ghost.bmp"), slurp(name + ".bmp")) << what;
        }
    }
}

// A ghost whose first comment names no level starts on the live run's.
TEST(GhostShots, AGhostWithoutAStartLevelRacesFromTheLiveRunsLevel) {
    TempDir dir;
    const std::string cup = SCRIPTS + "cup.txt";
    for (const int level : {5, 2}) {
        const std::string name = dir.file(std::to_string(level));
        const Outcome raced = replayTool(dir, level, "--ghost " + cup + " --shot 300:" + name + "-ghost.bmp");
        ASSERT_EQ(raced.status, 0) << raced.err;
        const Outcome alone = replayTool(dir, level, "--shot 300:" + name + ".bmp");
        ASSERT_EQ(alone.status, 0) << alone.err;
        const std::vector<GhostPlace> ghost = ghostPlaces(slurp(cup), level);
        const int angle = level == 2 ? 180 : 0;
        EXPECT_GT(expectGhostOver(shot(name + "-ghost.bmp"), shot(name + ".bmp"),
                                  ghost.at(300 - LIVE_MENU_FRAMES - 1).square, angle, "level " + std::to_string(level)),
                  0);
    }
}

TEST(GhostShots, WrongGhostsAndCommandLinesDrawNothing) {
    TempDir dir;
    std::ofstream(dir.file("bad.txt")) << "idle\n# fine\njump\n";
    std::ofstream(dir.file("wide.txt"), std::ios::binary) << std::string("i\0d\0l\0e\0\n\0", 10);  // UTF-16, no mark
    const std::string shot_option = " --shot 10:" + dir.file("a.bmp");
    const std::string cup = SCRIPTS + "cup.txt";
    const struct {
        std::string arguments;
        std::string message;  // the whole line, where it is not a usage line
        bool live_file = true;
    } cases[] = {
        {"--ghost " + dir.file("bad.txt") + shot_option,
         "ferundo-replay: " + dir.file("bad.txt") + ": line 3: unknown token 'jump'\n"},
        {"--ghost " + dir.file("wide.txt") + shot_option,
         "ferundo-replay: " + dir.file("wide.txt") +
             ": line 1: the script looks like UTF-16 without a byte order mark; "
             "save it as UTF-8, or as UTF-16 with its byte order mark\n"},
        {"--ghost " + dir.file("missing.txt") + shot_option, ""},
        {"--ghost " + cup, ""},  // nothing to draw it in
        {"--ghost", ""},
        {"--ghost " + cup + " --window" + shot_option, ""},
        {"--ghost " + cup + " --link", ""},
        {"--ghost -" + shot_option, "", false},  // one standard input for two scripts
        {"--ghost - -" + shot_option, "", false},
    };
    for (const auto& c : cases) {
        expectRefused(replayTool(dir, 5, c.arguments, c.live_file), c.message, c.arguments);
        EXPECT_FALSE(std::filesystem::exists(dir.file("a.bmp"))) << c.arguments;
    }
}

#endif

}  // namespace
}  // namespace ferundo
