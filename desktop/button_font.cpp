#include "desktop/button_font.hpp"

#include <filesystem>

#include "core/failure.hpp"
#include "desktop/os/atomic_file.hpp"
#include "desktop/sdl_image.hpp"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace ferundo {

namespace {
// What the player can do about a caption with no font.
std::string remedy() {
#ifdef _WIN32
    // The font beside the program is the zip's; Cyrillic in any installed one will do too.
    std::string program = "ferundo.exe";
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length > 0 && length < MAX_PATH) program = utf8Name(std::filesystem::path(path).filename());
    return "keep DejaVuSans-Bold.ttf beside " + program + ", or install a font with Cyrillic";
#else
    return "install a font with Cyrillic, such as DejaVu Sans (Debian's fonts-dejavu-core)";
#endif
}
}  // namespace

FontHandle openButtonFont(const std::string& caption, int size) {
    std::string reason = "no installed font has glyphs for \"" + caption + "\"";
    for (const FontFile& file : buttonFontCandidates(caption)) {
        if (TTF_Font* font = TTF_OpenFontIndex(file.path.c_str(), size, file.index)) {
            return FontHandle(font);
        }
        reason = TTF_GetError();
    }
    throw Failure("cannot open the button font", reason + "; " + remedy());
}

Image renderCaption(TTF_Font& font, const std::string& text) {
    // Solid rendering: no anti-aliasing, transparent background, from UTF-8.
    const SurfacePtr rendered(TTF_RenderUTF8_Solid(&font, text.c_str(), SDL_Color{0, 0, 0, 255}));
    if (!rendered) throw Failure("cannot render the button caption", TTF_GetError());
    return imageOf(rendered.get());
}

Image buttonCaption(const std::string& text) {
    // SDL_ttf counts its starts, so this nests within any other user's.
    if (TTF_Init() != 0) throw Failure("cannot start SDL_ttf", TTF_GetError());
    struct Quit {
        ~Quit() { TTF_Quit(); }
    } quit;
    const FontHandle font = openButtonFont(text);
    return renderCaption(*font, text);
}

}  // namespace ferundo
