/*
 * Runs a script through the replay in memory and splits the CSV it writes, first into rows and
 * then into fields, so that tests can compare runs without files or a process.
 */
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/support.hpp"
#include "replay/replay.hpp"

namespace ferundo::testing {

// The CSV rows of a replay run in this process, header first.
inline std::vector<std::string> replayRows(const std::string& script, replay::Options options = {}) {
    std::ostringstream csv;
    replay::run(parseScript(script), options, caption(), csv);
    std::vector<std::string> rows;
    std::istringstream lines(csv.str());
    for (std::string row; std::getline(lines, row);) rows.push_back(row);
    return rows;
}

// Splits at every comma, with no quoting: "a,,b" gives three fields, the middle one empty, while
// "a," gives only one.
inline std::vector<std::string> fields(const std::string& row) {
    std::vector<std::string> out;
    std::istringstream in(row);
    for (std::string field; std::getline(in, field, ',');) out.push_back(field);
    return out;
}

}  // namespace ferundo::testing
