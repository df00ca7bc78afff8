#include "desktop/button_font.hpp"

#include <fontconfig/fontconfig.h>

#include "core/failure.hpp"
#include "desktop/sdl_image.hpp"

namespace ferundo {

namespace {

template <typename T, void (*Destroy)(T*)>
struct Deleter {
    void operator()(T* p) const {
        if (p != nullptr) Destroy(p);
    }
};
using ConfigPtr = std::unique_ptr<FcConfig, Deleter<FcConfig, FcConfigDestroy>>;
using PatternPtr = std::unique_ptr<FcPattern, Deleter<FcPattern, FcPatternDestroy>>;
using CharSetPtr = std::unique_ptr<FcCharSet, Deleter<FcCharSet, FcCharSetDestroy>>;
using FontSetPtr = std::unique_ptr<FcFontSet, Deleter<FcFontSet, FcFontSetDestroy>>;

CharSetPtr charactersOf(const std::string& text) {
    CharSetPtr chars(FcCharSetCreate());
    const auto* bytes = reinterpret_cast<const FcChar8*>(text.data());
    int left = static_cast<int>(text.size());
    while (left > 0) {
        FcChar32 ucs4 = 0;
        const int used = FcUtf8ToUcs4(bytes, &ucs4, left);
        if (used <= 0) break;
        FcCharSetAddChar(chars.get(), ucs4);
        bytes += used;
        left -= used;
    }
    return chars;
}

std::string stringOf(FcPattern* font, const char* object) {
    FcChar8* value = nullptr;
    return FcPatternGetString(font, object, 0, &value) == FcResultMatch ? reinterpret_cast<char*>(value) : "";
}

}  // namespace

std::vector<FontFile> buttonFontCandidates(const std::string& caption) {
    // A configuration of our own, so nothing stays loaded in the process afterwards.
    ConfigPtr config(FcInitLoadConfigAndFonts());
    if (!config) return {};
    const CharSetPtr needed = charactersOf(caption);

    // fontconfig ranks coverage of the character set above the family, so
    // "impact" comes first only when it can draw the caption.
    PatternPtr pattern(FcPatternCreate());
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(BUTTON_FONT_FAMILY));
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, FC_WEIGHT_BOLD);
    FcPatternAddCharSet(pattern.get(), FC_CHARSET, needed.get());
    FcPatternAddBool(pattern.get(), FC_OUTLINE, FcTrue);
    FcConfigSubstitute(config.get(), pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());

    FcResult result = FcResultNoMatch;
    FontSetPtr sorted(FcFontSort(config.get(), pattern.get(), FcFalse, nullptr, &result));
    std::vector<FontFile> candidates;
    for (int i = 0; sorted && i < sorted->nfont; ++i) {
        FcPattern* font = sorted->fonts[i];
        FcCharSet* has = nullptr;
        FcBool outline = FcFalse;
        int index = 0;
        if (FcPatternGetCharSet(font, FC_CHARSET, 0, &has) != FcResultMatch || !FcCharSetIsSubset(needed.get(), has) ||
            FcPatternGetBool(font, FC_OUTLINE, 0, &outline) != FcResultMatch || !outline) {
            continue;
        }
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        std::string path = stringOf(font, FC_FILE);
        if (!path.empty()) {
            candidates.push_back({std::move(path), index});
        }
    }
    return candidates;
}

FontHandle openButtonFont(const std::string& caption) {
    std::string reason = "no installed font has glyphs for \"" + caption + "\"";
    for (const FontFile& file : buttonFontCandidates(caption)) {
        if (TTF_Font* font = TTF_OpenFontIndex(file.path.c_str(), BUTTON_FONT_SIZE, file.index)) {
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
