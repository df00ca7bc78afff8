// The caption's font where there is no fontconfig: Windows.
#include <cstdint>

#include "desktop/button_font.hpp"
#include "desktop/os/atomic_file.hpp"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace ferundo {

namespace {

// Code points of UTF-8 text. A malformed sequence gives a value beyond
// Unicode, which no font draws.
std::vector<std::uint32_t> codePointsOf(const std::string& text) {
    constexpr std::uint32_t MALFORMED = 0xFFFFFFFF;
    std::vector<std::uint32_t> points;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i++]);
        // The number of continuation bytes the lead byte announces: 0xE2 gives 2. A stray
        // continuation byte, 0x80 to 0xBF, gives -1.
        const int more = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
        if (more < 0) {
            points.push_back(MALFORMED);
            continue;
        }
        // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for one, two or three more
        // bytes. For "€", E2 82 AC, the point grows from 0x2 to 0x82 to 0x20AC.
        std::uint32_t point = more == 0 ? lead : lead & (0x3Fu >> more);
        for (int k = 0; k < more; ++k, ++i) {
            // The offending byte is not consumed, so the outer loop reads it next as a lead of its
            // own.
            if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
                point = MALFORMED;
                break;
            }
            point = point << 6 | (static_cast<unsigned char>(text[i]) & 0x3Fu);
        }
        points.push_back(point);
    }
    return points;
}

// True only when the file opens as a font and has a glyph for each point. No points gives false,
// so an empty caption gets no candidates.
bool drawsAll(const std::filesystem::path& file, const std::vector<std::uint32_t>& points) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return false;
    const FontHandle font(TTF_OpenFont(utf8Name(file).c_str(), BUTTON_FONT_SIZE));
    if (!font) return false;
    for (const std::uint32_t point : points) {
        if (TTF_GlyphIsProvided32(font.get(), point) == 0) return false;
    }
    return !points.empty();
}

}  // namespace

std::vector<FontFile> fontsByFileName(const std::string& caption, const std::filesystem::path& fonts_folder,
                                      const std::filesystem::path& program_folder) {
    if (TTF_Init() != 0) return {};
    // Declared only after TTF_Init succeeded, so each successful start is matched by one TTF_Quit
    // on return. The fonts are opened inside drawsAll and do not outlive it.
    struct Quit {
        ~Quit() { TTF_Quit(); }
    } quit;
    const std::vector<std::uint32_t> points = codePointsOf(caption);
    // The order is the preference: candidates come out as listed here, the bundled font last.
    const std::filesystem::path files[] = {fonts_folder / "impact.ttf", fonts_folder / "arialbd.ttf",
                                           fonts_folder / "tahomabd.ttf", fonts_folder / "segoeuib.ttf",
                                           program_folder / BUNDLED_FONT_FILE};
    std::vector<FontFile> candidates;
    for (const std::filesystem::path& file : files) {
        if (!drawsAll(file, points)) continue;
        candidates.push_back({utf8Name(file), 0});
    }
    return candidates;
}

#ifdef _WIN32
namespace {
std::filesystem::path windowsFonts() {
    wchar_t folder[MAX_PATH];
    const UINT length = GetWindowsDirectoryW(folder, MAX_PATH);
    // When the buffer is too small the call returns the size it needs and the folder is not
    // usable, so a length of MAX_PATH or more counts as failure.
    if (length == 0 || length >= MAX_PATH) return {};
    return std::filesystem::path(folder) / "Fonts";
}

std::filesystem::path programFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        // A path that does not fit is cut and the returned length equals the buffer's size. Only a
        // smaller length proves it whole; otherwise the buffer doubles, from 260 to 520 and on.
        if (length < path.size()) {
            path.resize(length);
            return std::filesystem::path(path).parent_path();
        }
        path.resize(path.size() * 2);
    }
}
}  // namespace

std::vector<FontFile> buttonFontCandidates(const std::string& caption) {
    return fontsByFileName(caption, windowsFonts(), programFolder());
}
#endif

}  // namespace ferundo
