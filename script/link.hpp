#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ferundo {

// A run as a link: the script's bytes in raw deflate (zlib's default level,
// a 32 KB window, memLevel 8: what a browser's CompressionStream('deflate-raw')
// writes), as base64url without padding, in the fragment `#run=DATA`, with
// `&level=N` when the run starts elsewhere than on level 5. The fragment never
// reaches a server.

struct LinkError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string base64url(std::string_view bytes);
// Throws LinkError for a character outside the alphabet or a length no
// encoding has.
std::string fromBase64url(std::string_view text);

std::string rawDeflate(std::string_view bytes);
// Throws LinkError for data that is not one whole raw deflate stream, or
// that inflates to more than `limit` bytes.
std::string rawInflate(std::string_view data, std::size_t limit);

// What a link can carry: the page refuses a run of more bytes than
// MAX_LINK_SCRIPT_BYTES (a few bytes of deflate can stand for gigabytes), and
// Chromium opens no address longer than 2 MB, so a link stays within
// MAX_LINK_CHARACTERS, its base included.
inline constexpr std::size_t MAX_LINK_SCRIPT_BYTES = 4194304;
inline constexpr std::size_t MAX_LINK_CHARACTERS = 2000000;

// Why a run of `script_bytes` whose link is `link_characters` long cannot go
// as a link, naming the size, the limit and what to do instead; "" when it can.
std::string linkRefusal(std::size_t script_bytes, std::size_t link_characters);

// `base` (empty for the fragment alone) followed by the run's fragment.
std::string runLink(std::string_view script, int level, std::string_view base = {});

}  // namespace ferundo
