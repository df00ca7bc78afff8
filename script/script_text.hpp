#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ferundo {

// Notepad's "Unicode" and PowerShell's `>` save a script as UTF-16 with a
// byte order mark. Such bytes, LE or BE, come back as the same text in
// UTF-8; other bytes give nothing. UTF-16 without a mark (bytes with many
// NULs) or with a lone surrogate throws ScriptError naming UTF-16.
std::optional<std::string> utf8OfUtf16(std::string_view bytes);

// A script file's bytes as the parser reads them: UTF-16 made UTF-8, any
// other bytes as they are.
std::string scriptText(std::string bytes);

}  // namespace ferundo
