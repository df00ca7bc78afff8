// The caption's font where fonts are known by file name, as on Windows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "desktop/button_font.hpp"
#include "menu/button.hpp"
#include "tests/support/files.hpp"

namespace ferundo {
namespace {

using namespace ferundo::testing;
namespace fs = std::filesystem;

// Checks which font files are offered for the caption when they are looked up by file name in a
// fonts folder and in the program's own folder. Each test lays out both folders in a temporary
// directory, calls fontsByFileName and compares the list it returns. DejaVu files copied under
// Windows names play the system fonts, so the name settles a font's rank and the content settles
// whether it can draw the caption.
const fs::path DEJAVU = FERUNDO_DEJAVU;
const fs::path LATIN_ONLY = DEJAVU / "DejaVuMathTeXGyre.ttf";  // Latin letters, no Cyrillic
const fs::path CYRILLIC = DEJAVU / "DejaVuSerif-Bold.ttf";
const fs::path BUNDLED = DEJAVU / BUNDLED_FONT_FILE;

// The list is compared whole and in order. In the third case impact.ttf has only Latin letters, so
// tahomabd.ttf moves up to first place and the bundled font still ends the list.
TEST(FontByFileName, ImpactWhenItDrawsTheCaptionThenBoldSansThenTheBundledOne) {
    const struct {
        const char* situation;
        std::vector<std::pair<fs::path, const char*>> fonts;  // into the fonts folder, as named
        bool bundled;
        std::vector<std::string> chosen;
    } cases[] = {
        {"nothing but the bundled font", {}, true, {"program/DejaVuSans-Bold.ttf"}},
        {"an Impact with Cyrillic comes first",
         {{CYRILLIC, "impact.ttf"}, {CYRILLIC, "arialbd.ttf"}},
         true,
         {"fonts/impact.ttf", "fonts/arialbd.ttf", "program/DejaVuSans-Bold.ttf"}},
        {"an Impact without Cyrillic is passed over",
         {{LATIN_ONLY, "impact.ttf"}, {CYRILLIC, "tahomabd.ttf"}},
         true,
         {"fonts/tahomabd.ttf", "program/DejaVuSans-Bold.ttf"}},
        {"Arial, Tahoma and Segoe UI Bold in that order",
         {{CYRILLIC, "segoeuib.ttf"}, {CYRILLIC, "tahomabd.ttf"}, {CYRILLIC, "arialbd.ttf"}},
         false,
         {"fonts/arialbd.ttf", "fonts/tahomabd.ttf", "fonts/segoeuib.ttf"}},
        {"a file that is no font", {{fs::path(), "impact.ttf"}}, false, {}},
        {"only Latin letters anywhere", {{LATIN_ONLY, "impact.ttf"}, {LATIN_ONLY, "arialbd.ttf"}}, false, {}},
        {"no fonts at all", {}, false, {}},
    };
    for (const auto& c : cases) {
        const TempDir dir;
        fs::create_directories(dir.path / "fonts");
        fs::create_directories(dir.path / "program");
        for (const auto& [font, name] : c.fonts) {
            // An empty path asks for a file that has a font's name but only plain text inside.
            if (font.empty()) {
                std::ofstream(dir.path / "fonts" / name) << "not a font";
            } else {
                fs::copy_file(font, dir.path / "fonts" / name);
            }
        }
        if (c.bundled) fs::copy_file(BUNDLED, dir.path / "program" / BUNDLED_FONT_FILE);
        std::vector<std::string> chosen;
        for (const FontFile& f : fontsByFileName(BUTTON_TEXT, dir.path / "fonts", dir.path / "program")) {
            // The path is UTF-8; going through u8string keeps Windows from reading the bytes in
            // its own code page.
            const fs::path path = fs::path(std::u8string(f.path.begin(), f.path.end()));
            // Only the last folder and the file name are kept, as in "fonts/impact.ttf", because
            // the temporary directory changes with each case.
            chosen.push_back(path.parent_path().filename().string() + "/" + path.filename().string());
        }
        EXPECT_EQ(chosen, c.chosen) << c.situation;
    }
}

TEST(FontByFileName, FoldersWithNonAsciiNames) {
    const TempDir dir;
    const fs::path program = dir.path / fs::path(u8"игра");
    fs::create_directories(program);
    fs::copy_file(BUNDLED, program / BUNDLED_FONT_FILE);
    // The folder "none" was never created, so the bundled font has to be the single result.
    const auto chosen = fontsByFileName(BUTTON_TEXT, dir.path / "none", program);
    ASSERT_EQ(chosen.size(), 1u);
    // The name is UTF-8, as SDL_ttf opens it.
    TTF_Init();
    TTF_Font* font = TTF_OpenFont(chosen[0].path.c_str(), BUTTON_FONT_SIZE);
    // An EXPECT and not an ASSERT, so that TTF_Quit still runs when the font does not open.
    EXPECT_NE(font, nullptr) << chosen[0].path;
    if (font != nullptr) TTF_CloseFont(font);
    TTF_Quit();
}

}  // namespace
}  // namespace ferundo
