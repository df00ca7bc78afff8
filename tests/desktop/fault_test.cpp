// Faults a player can meet: fonts missing or without Cyrillic, floods of
// events, a program that cannot start.
#include <gtest/gtest.h>
#include <stdlib.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "desktop/os/caption_process.hpp"
#include "desktop/shell.hpp"
#include "core/failure.hpp"
#include "tests/support/files.hpp"
#include "tests/support/replay_support.hpp"

namespace ferundo {
namespace {

using namespace ferundo::testing;
namespace fs = std::filesystem;

#ifndef _WIN32  // fontconfig and the POSIX environment and shell
// Puts the button's caption, the whole game and its event handling under conditions a player's
// machine can produce. The font tests build a FontSetup, which points FONTCONFIG_FILE at a
// temporary configuration until it goes out of scope, so the code under test has to run while that
// object lives. The flood tests hide one press that starts the game among a great many other
// events, then read the game's stage to see that it was not lost.
const fs::path DEJAVU = "/usr/share/fonts/truetype/dejavu";
const fs::path LATIN_ONLY = DEJAVU / "DejaVuMathTeXGyre.ttf";  // Latin letters, no Cyrillic
const fs::path CYRILLIC_SERIF = DEJAVU / "DejaVuSerif-Bold.ttf";
const fs::path CYRILLIC_SANS = DEJAVU / "DejaVuSans-Bold.ttf";

// A fontconfig setup that knows only the fonts given, for the life of the object.
class FontSetup {
public:
    // Copies the fonts into a temporary folder and writes a configuration that lists that folder
    // alone, with its own cache, so the machine's other fonts cannot change a result. A missing
    // source font makes copy_file throw.
    FontSetup(const std::vector<fs::path>& fonts, const std::optional<std::string>& impact_is = std::nullopt) {
        fs::create_directories(dir_ / "fonts");
        for (const fs::path& font : fonts) fs::copy_file(font, dir_ / "fonts" / font.filename());
        std::ofstream conf(file());
        conf << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
             << "<dir>" << (dir_ / "fonts").string() << "</dir>\n<cachedir>" << (dir_ / "cache").string()
             << "</cachedir>\n";
        // The rule applies while fontconfig scans the files: with "DejaVu Serif" given, that font
        // is listed as Impact but keeps its own glyphs.
        if (impact_is) {  // a font that calls itself Impact
            conf << "<match target=\"scan\"><test name=\"family\"><string>" << *impact_is
                 << "</string></test><edit name=\"family\" mode=\"assign\"><string>Impact</string></edit></match>\n";
        }
        conf << "</fontconfig>\n";
        // The old value is copied before setenv, which may make the pointer from getenv invalid.
        const char* old = std::getenv("FONTCONFIG_FILE");
        if (old != nullptr) old_ = old;
        ::setenv("FONTCONFIG_FILE", file().c_str(), 1);
    }
    ~FontSetup() {
        if (old_) {
            ::setenv("FONTCONFIG_FILE", old_->c_str(), 1);
        } else {
            ::unsetenv("FONTCONFIG_FILE");
        }
    }
    std::string file() const { return (dir_ / "fonts.conf").string(); }

private:
    TempDir scratch_;
    // Refers into scratch_, so it must stay declared after it: members are initialized in
    // declaration order.
    const fs::path& dir_ = scratch_.path;
    // Empty when the variable was not set, so that the destructor removes it instead of leaving an
    // empty value.
    std::optional<std::string> old_;
};

// Keeps the candidates' order but drops their folders, since the temporary folder differs each
// time.
std::vector<std::string> candidateFiles() {
    std::vector<std::string> names;
    for (const FontFile& f : buttonFontCandidates(BUTTON_TEXT)) names.push_back(fs::path(f.path).filename());
    return names;
}

// Each case compares the whole list in order, so an extra font fails as surely as a wrong first
// choice. Renaming the serif to Impact moves it ahead of the sans.
TEST(ButtonFont, NeverOneThatCannotDrawTheCaption) {
    const struct {
        const char* situation;
        std::vector<fs::path> installed;
        std::optional<std::string> impact_is;
        std::vector<std::string> chosen;
    } cases[] = {
        {"a Latin-only font and a Cyrillic one", {LATIN_ONLY, CYRILLIC_SERIF}, {}, {"DejaVuSerif-Bold.ttf"}},
        {"an Impact without Cyrillic", {LATIN_ONLY, CYRILLIC_SERIF}, "DejaVu Math TeX Gyre", {"DejaVuSerif-Bold.ttf"}},
        {"an Impact with Cyrillic comes first",
         {CYRILLIC_SANS, CYRILLIC_SERIF},
         "DejaVu Serif",
         {"DejaVuSerif-Bold.ttf", "DejaVuSans-Bold.ttf"}},
        {"no Impact: a bold sans-serif comes first",
         {CYRILLIC_SERIF, CYRILLIC_SANS},
         {},
         {"DejaVuSans-Bold.ttf", "DejaVuSerif-Bold.ttf"}},
        {"only a Latin-only font", {LATIN_ONLY}, {}, {}},
        {"no fonts at all", {}, {}, {}},
    };
    for (const auto& c : cases) {
        const FontSetup setup(c.installed, c.impact_is);
        EXPECT_EQ(candidateFiles(), c.chosen) << c.situation;
    }
}

TEST(ButtonFont, NoUsableFontIsAFailureWithAReason) {
    const FontSetup setup({LATIN_ONLY});
    try {
        openButtonFont(BUTTON_TEXT);
        ADD_FAILURE() << "a font was opened";
    } catch (const Failure& failure) {
        EXPECT_STREQ(failure.what(),
                     "cannot open the button font: no installed font has glyphs for \"Начать\"; "
                     "install a font with Cyrillic, such as DejaVu Sans (Debian's fonts-dejavu-core)");
    }
}

// The game draws its caption in a process of its own while the window opens.
TEST(ButtonFont, TheCaptionDrawnAsideIsTheCaptionAndFailsAsItWould) {
    // Drawn before the FontSetup below, so both captions use the machine's own fonts.
    const Image here = buttonCaption(BUTTON_TEXT);
    const Image aside = captionAside(BUTTON_TEXT).get();
    // A mismatch in size must stop the test, since the loops index aside by the size of here.
    ASSERT_EQ(aside.width(), here.width());
    ASSERT_EQ(aside.height(), here.height());
    EXPECT_EQ(aside.transparent(), here.transparent());
    for (int y = 0; y < here.height(); ++y) {
        for (int x = 0; x < here.width(); ++x) ASSERT_EQ(aside.row(y)[x], here.row(y)[x]) << x << ", " << y;
    }
    // The failure has to come back through get() with the same text that openButtonFont gives in
    // this process.
    const FontSetup setup({LATIN_ONLY});
    try {
        captionAside(BUTTON_TEXT).get();
        ADD_FAILURE() << "a caption was drawn";
    } catch (const Failure& failure) {
        EXPECT_STREQ(failure.what(),
                     "cannot open the button font: no installed font has glyphs for \"Начать\"; "
                     "install a font with Cyrillic, such as DejaVu Sans (Debian's fonts-dejavu-core)");
    }
}

TEST(ButtonFont, TheGameWithoutFontsSaysSoAndExits1) {
    const FontSetup setup({});
    const TempDir dir;
    const std::string err = dir.file("err");
    // The game inherits FONTCONFIG_FILE and so finds no fonts either. The call returns a wait
    // status, from which WEXITSTATUS takes the exit code.
    const int raw = std::system(("SDL_VIDEODRIVER=dummy " + std::string(FERUNDO_GAME) + " 2> " + err).c_str());
    const std::string said = slurp(err);
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    EXPECT_EQ(said,
              "ferundo: cannot open the button font: no installed font has glyphs for \"Начать\"; "
              "install a font with Cyrillic, such as DejaVu Sans (Debian's fonts-dejavu-core)\n");
}

#endif

TEST(EventFlood, AHundredThousandEventsInOneFrameAreAllHandled) {
    Game game(caption());
    FrameInput flood;
    for (int i = 0; i < 100'000; ++i) {
        // Odd i makes a wheel event, even i a press; x stays below 500, so the press inserted next
        // is the only one at x 650.
        flood.events.push_back({i % 2 ? Event::Kind::wheel : Event::Kind::press, {i % 500, i % 650}, 1 + i % 5});
    }
    flood.events.insert(flood.events.begin() + 73'457, {Event::Kind::press, {650, 450}, 1});
    stepFrame(game, flood);
    EXPECT_EQ(game.stage, Stage::game);
    EXPECT_EQ(game.world.player->rect.y, 595);  // and the frame played on

    // The same through a script: one line, one frame.
    std::string line;
    for (int i = 0; i < 50'000; ++i) line += "wheel move 10 10 ";
    line += "click 650 450 3 ";
    for (int i = 0; i < 50'000; ++i) line += "click 1 1 ";
    const auto rows = replayRows(line + "\n");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1], "1,game,5,0,50,595,-4.9000000000000004,0");
}

#ifndef _WIN32  // setenv
TEST(EventFlood, OnePollDrainsSDLsWholeQueue) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    Shell shell;
    // SDL's queue holds at most 65,535 events: fill it, with one press among them.
    int queued = 0;
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    for (int i = 0; i < 100'000; ++i) {
        // Well before the queue fills, so the press gets a place; later pushes fail once it is
        // full and are not counted.
        if (i == 30'000) {
            SDL_Event press{};
            press.type = SDL_MOUSEBUTTONDOWN;
            press.button.button = SDL_BUTTON_LEFT;
            press.button.x = 650;
            press.button.y = 450;
            queued += SDL_PushEvent(&press) == 1;
        }
        queued += SDL_PushEvent(&motion) == 1;
    }
    EXPECT_GT(queued, 60'000);
    const FrameInput input = shell.poll();
    // With no array to fill, SDL_PeepEvents returns how many events are still waiting.
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 0);
    ASSERT_EQ(input.events.size(), 1u);
    Game game(caption());
    stepFrame(game, input);
    EXPECT_EQ(game.stage, Stage::game);
    ::unsetenv("SDL_VIDEODRIVER");
}

#endif

}  // namespace
}  // namespace ferundo
