#pragma once

#include <array>
#include <cstdint>
#include <ostream>

#include "game/game.hpp"
#include "script/csv_row.hpp"

namespace ferundo::replay {

using ferundo::CSV_HEADER;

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
        if (used_ + CsvRow::MAX_ROW > buffer_.size()) flush();
        used_ = static_cast<std::size_t>(row_.write(buffer_.data() + used_, frame, game) - buffer_.data());
    }

    void flush() {
        out_.write(buffer_.data(), static_cast<std::streamsize>(used_));
        used_ = 0;
    }

private:
    CsvRow row_;
    std::ostream& out_;
    std::array<char, 1 << 16> buffer_{};
    std::size_t used_ = 0;
};

}  // namespace ferundo::replay
