#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferundo {

// What a made run says of itself in comments before its first frame, the
// lines `# rerecords N`, `# author NAME` (one a name) and `# rules VERSION`.
// Every tool reads past them, as it reads past any comment.
struct ScriptHeader {
    std::optional<std::uint64_t> rerecords;  // none: the file has no such line
    std::vector<std::string> authors;
    std::string rules;
};

// The header of a script's leading comments; lines of other comments, and
// anything after the first frame, are not its.
ScriptHeader readHeader(std::string_view script);

// The header's lines, each ending in a newline: the rerecords (0 when not
// known), the authors (a name's line ends and '#' taken out) and the rules
// when known.
std::string headerLines(const ScriptHeader& header);

}  // namespace ferundo
