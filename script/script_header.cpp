#include "script/script_header.hpp"

#include <algorithm>
#include <charconv>

namespace ferundo {

namespace {

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

}  // namespace

ScriptHeader readHeader(std::string_view script) {
    ScriptHeader header;
    if (script.starts_with("\xEF\xBB\xBF")) script.remove_prefix(3);
    while (!script.empty()) {
        const std::size_t end = std::min(script.find('\n'), script.size());
        const std::string_view line = trimmed(script.substr(0, end));
        script.remove_prefix(std::min(end + 1, script.size()));
        if (line.empty()) continue;
        if (line.front() != '#') break;  // the first frame ends the header
        const std::string_view words = trimmed(line.substr(1));
        const auto value = [&](std::string_view key) -> std::string_view {
            if (!words.starts_with(key) || words.size() == key.size()) return {};
            if (words[key.size()] != ' ' && words[key.size()] != '\t') return {};
            return trimmed(words.substr(key.size()));
        };
        if (const std::string_view n = value("rerecords"); !n.empty()) {
            std::uint64_t count = 0;
            const auto [ptr, error] = std::from_chars(n.data(), n.data() + n.size(), count);
            if (error == std::errc{} && ptr == n.data() + n.size()) header.rerecords = count;
        } else if (const std::string_view name = value("author"); !name.empty()) {
            header.authors.emplace_back(name);
        } else if (const std::string_view rules = value("rules"); !rules.empty()) {
            header.rules = rules;
        }
    }
    return header;
}

std::string headerLines(const ScriptHeader& header) {
    std::string lines = "# rerecords " + std::to_string(header.rerecords.value_or(0)) + "\n";
    for (const std::string& author : header.authors) {
        // A name is one comment line: a line end or '#' in it would start a frame or cut it.
        std::string name;
        for (const char c : author) name += (c == '\n' || c == '\r' || c == '#') ? ' ' : c;
        const std::string_view kept = trimmed(name);
        if (!kept.empty()) lines += "# author " + std::string(kept) + "\n";
    }
    if (!header.rules.empty()) lines += "# rules " + header.rules + "\n";
    return lines;
}

}  // namespace ferundo
