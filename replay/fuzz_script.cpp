// libFuzzer target: any input either parses or is rejected with "line K: ...",
// K a line of the input; nothing else may escape, crash or hang.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "script/script.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const ferundo::Script script = ferundo::parseScript(text);
        std::uint64_t total = 0;
        for (const auto& line : script.lines) total += line.repeat;
        if (script.frames() > total) __builtin_trap();
    } catch (const ferundo::ScriptError& error) {
        const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
        if (std::string_view(error.what()).substr(0, 5) != "line " || error.line < 1 || error.line > lines) {
            __builtin_trap();
        }
    }
    return 0;
}
