#include "web/handover.hpp"

#include <emscripten/emscripten.h>

#include <new>

namespace ferundo {

std::vector<std::uint8_t>& handedOver() {
    static std::vector<std::uint8_t> buffer;
    return buffer;
}

}  // namespace ferundo

extern "C" {
// Room for `size` bytes, or null when the memory cannot grow that far.
EMSCRIPTEN_KEEPALIVE std::uint8_t* ferundo_buffer(int size) {
    auto& buffer = ferundo::handedOver();
    try {
        buffer.assign(static_cast<std::size_t>(size), 0);
    } catch (const std::bad_alloc&) {
        buffer = {};
        return nullptr;
    }
    return buffer.data();
}
}
