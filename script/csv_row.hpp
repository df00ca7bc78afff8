#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "game/game.hpp"

namespace ferundo {

// The replay tool's CSV, one row a frame: what it prints and what the studio
// shows under its picture are the same text.
inline constexpr const char* CSV_HEADER = "frame,stage,lvl,angle,x,y,speed,on_ground\n";

class CsvRow {
public:
    static constexpr std::size_t MAX_ROW = 160;

    // The row for `game` after frame `frame` (1 for the first), its newline
    // included, written at `at`, which has room for MAX_ROW characters; the
    // end of what was written.
    char* write(char* at, std::uint64_t frame, const Game& game) {
        const Player& player = *game.world.player;
        char* const end = at + MAX_ROW;
        at = std::to_chars(at, end, frame).ptr;
        *at++ = ',';
        const std::string_view stage = stageName(game.stage);
        at = std::copy(stage.begin(), stage.end(), at);
        for (const long long value : {static_cast<long long>(game.world.lvl), static_cast<long long>(game.world.angle),
                                      static_cast<long long>(player.rect.x), static_cast<long long>(player.rect.y)}) {
            *at++ = ',';
            at = std::to_chars(at, end, value).ptr;
        }
        *at++ = ',';
        at = speed(at, end, player.speed);
        *at++ = ',';
        *at++ = player.onGround ? '1' : '0';
        *at++ = '\n';
        return at;
    }

private:
    // %.17g, enough digits to read back as the same double. The rules give
    // the speed few distinct values (a resting player cycles through ten), so
    // each is formatted once: printf is most of the cost of a row under
    // WebAssembly.
    char* speed(char* at, char* end, double value) {
        std::uint64_t bits = 0;  // the old library of WebAssembly builds has no std::bit_cast
        std::memcpy(&bits, &value, sizeof bits);
        Formatted& slot = speeds_[(bits ^ bits >> 29 ^ bits >> 47) % speeds_.size()];
        if (!slot.used || slot.bits != bits) {
            const int n = std::snprintf(slot.text.data(), slot.text.size(), "%.17g", value);
            slot = {true, bits, slot.text, static_cast<std::size_t>(std::clamp(n, 0, 31))};
        }
        const std::size_t n = std::min(slot.length, static_cast<std::size_t>(end - at));
        return std::copy_n(slot.text.data(), n, at);
    }

    struct Formatted {
        bool used = false;
        std::uint64_t bits = 0;
        std::array<char, 32> text{};
        std::size_t length = 0;
    };
    std::vector<Formatted> speeds_ = std::vector<Formatted>(4096);
};

}  // namespace ferundo
