#pragma once

#include <SDL_ttf.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/image.hpp"

namespace ferundo {

inline constexpr const char* BUTTON_FONT_FAMILY = "impact";
inline constexpr int BUTTON_FONT_SIZE = 24;

struct FontFile {
    std::string path;
    int index = 0;  // face within a collection
};

// Installed fonts that can draw every character of `caption`, best first:
// "impact" where there is one, then the closest bold sans-serif. A font that
// would draw empty boxes is never among them.
// fontconfig's lookup on Linux, fontsByFileName's on Windows.
std::vector<FontFile> buttonFontCandidates(const std::string& caption);

// Windows has no fontconfig: fonts are known by their file names there.
// Impact, then Arial, Tahoma and Segoe UI Bold from `fonts_folder`, then
// DejaVu Sans Bold from `program_folder`, each only where its file opens
// and has a glyph for every character of `caption`. Built everywhere, so
// that the order can be tested anywhere.
inline constexpr const char* BUNDLED_FONT_FILE = "DejaVuSans-Bold.ttf";
std::vector<FontFile> fontsByFileName(const std::string& caption, const std::filesystem::path& fonts_folder,
                                      const std::filesystem::path& program_folder);

struct CloseFont {
    void operator()(TTF_Font* font) const { TTF_CloseFont(font); }
};
using FontHandle = std::unique_ptr<TTF_Font, CloseFont>;

// Opens `button_font` for `caption` at `size` points; throws Failure when no
// font will do. SDL_ttf must be initialised.
FontHandle openButtonFont(const std::string& caption, int size = BUTTON_FONT_SIZE);

// `text` in black without anti-aliasing on a transparent background, as the
// button shows it. Throws Failure.
Image renderCaption(TTF_Font& font, const std::string& text);

// The button's caption drawn with `button_font`; starts and stops SDL_ttf.
Image buttonCaption(const std::string& text);

}  // namespace ferundo
