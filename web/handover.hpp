#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace ferundo {

// Where the page's and the studio's scripts hand the wasm a caption or a
// script: ferundo_buffer(size) gives room, the call after reads it.
std::vector<std::uint8_t>& handedOver();
inline std::string_view handedOverText() {
    return {reinterpret_cast<const char*>(handedOver().data()), handedOver().size()};
}

}  // namespace ferundo
