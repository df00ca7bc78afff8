#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string_view>
#include <vector>

#include "game/game.hpp"

namespace ferundo::replay {

inline constexpr const char* CSV_HEADER = "frame,stage,lvl,angle,x,y,speed,on_ground\n";

// The CSV in blocks: under WebAssembly every call into the stream costs a trip
// through JavaScript, so rows are formatted here and written 64 KB at a time.
class CsvWriter {
public:
    explicit CsvWriter(std::ostream& out) : out_(out) {}
    ~CsvWriter() { flush(); }
    CsvWriter(const CsvWriter&) = delete;
    CsvWriter& operator=(const CsvWriter&) = delete;

    // One row for the frame just run.
    void row(std::uint64_t frame, const Game& game) {
        if (used_ + MAX_ROW > buffer_.size()) flush();
        const Player& player = *game.world.player;
        char* at = buffer_.data() + used_;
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
        used_ = static_cast<std::size_t>(at - buffer_.data());
    }

    void flush() {
        out_.write(buffer_.data(), static_cast<std::streamsize>(used_));
        used_ = 0;
    }

private:
    static constexpr std::size_t MAX_ROW = 160;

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
    std::ostream& out_;
    std::array<char, 1 << 16> buffer_{};
    std::size_t used_ = 0;
};

}  // namespace ferundo::replay
