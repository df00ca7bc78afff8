#include "desktop/button_font.hpp"

#include "core/failure.hpp"
#include "desktop/sdl_image.hpp"

namespace ferundo {

FontHandle openButtonFont(const std::string& caption, int size) {
    std::string reason = "no installed font has glyphs for \"" + caption + "\"";
    for (const FontFile& file : buttonFontCandidates(caption)) {
        if (TTF_Font* font = TTF_OpenFontIndex(file.path.c_str(), size, file.index)) {
            return FontHandle(font);
        }
        reason = TTF_GetError();
    }
    throw Failure("cannot open the button font", reason);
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
