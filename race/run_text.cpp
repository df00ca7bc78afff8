#include "race/run_text.hpp"

#include <cstdio>

namespace ferundo {

namespace {
std::string seconds(std::uint64_t frames, bool minutes) {
    char text[48];
    const auto cs = static_cast<unsigned long long>(frames % 100);
    const auto s = static_cast<unsigned long long>(frames / 100);
    if (minutes) {
        std::snprintf(text, sizeof text, "%llu:%02llu.%02llu", s / 60, s % 60, cs);
    } else {
        std::snprintf(text, sizeof text, "%llu.%02llu", s, cs);
    }
    return text;
}
}  // namespace

std::string clockText(std::uint64_t frames) { return seconds(frames, true); }

std::string deltaText(std::uint64_t frames, std::uint64_t best) {
    const bool behind = frames > best;
    const std::uint64_t by = behind ? frames - best : best - frames;
    // Appended, not "literal" + string: GCC 12 warns of a bogus overlap there (GCC bug 105329).
    std::string text(1, behind ? '+' : '-');
    text += seconds(by, by >= 60 * 100);
    return text;
}

std::string gameSeconds(std::uint64_t frames) { return seconds(frames, false); }

}  // namespace ferundo
