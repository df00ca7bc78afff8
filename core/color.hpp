/*
 * Holds a color as three 8-bit channels without alpha; a default Color equals BLACK.
 */
#pragma once

#include <cstdint>

namespace ferundo {

struct Color {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const Color&, const Color&) = default;
};

inline constexpr Color WHITE{255, 255, 255};
inline constexpr Color BLACK{0, 0, 0};

}  // namespace ferundo
