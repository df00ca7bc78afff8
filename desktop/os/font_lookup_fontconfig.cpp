// The caption's font on Linux and other fontconfig systems.
#include <fontconfig/fontconfig.h>

#include "desktop/button_font.hpp"

namespace ferundo {

namespace {

// Destroy is part of the type, so the deleter carries no state and each alias is tied to its own
// fontconfig function.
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

// Each step consumes one character: "é" is two bytes, adds U+00E9 and lowers `left` by 2. A
// malformed sequence ends the loop, leaving the characters before it in the set.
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

// The pattern keeps ownership of the value, so it is copied into the result. No match gives an
// empty string, which the caller takes as no file.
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
    // The configuration's rules go first and the defaults fill in what is still unset; fontconfig
    // expects both before a sort.
    FcConfigSubstitute(config.get(), pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());

    FcResult result = FcResultNoMatch;
    // FcFalse turns trimming off. Trimming would drop fonts that add no characters to those ranked
    // before them, yet each of these may draw the caption alone.
    FontSetPtr sorted(FcFontSort(config.get(), pattern.get(), FcFalse, nullptr, &result));
    std::vector<FontFile> candidates;
    for (int i = 0; sorted && i < sorted->nfont; ++i) {
        FcPattern* font = sorted->fonts[i];
        FcCharSet* has = nullptr;
        FcBool outline = FcFalse;
        int index = 0;
        // Sorting only ranks, so a font that lacks a character or has no outlines can still be in
        // the list and is passed over here. `has` belongs to the font and is not freed.
        if (FcPatternGetCharSet(font, FC_CHARSET, 0, &has) != FcResultMatch || !FcCharSetIsSubset(needed.get(), has) ||
            FcPatternGetBool(font, FC_OUTLINE, 0, &outline) != FcResultMatch || !outline) {
            continue;
        }
        // The face within a file that holds several; it stays 0 when the pattern names none.
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        std::string path = stringOf(font, FC_FILE);
        if (!path.empty()) {
            candidates.push_back({std::move(path), index});
        }
    }
    return candidates;
}

}  // namespace ferundo
