#pragma once

#include <string>
#include <string_view>

#include "board/store.hpp"

namespace ferundo::board {

// The verdict on a script played from `level` by the rules alone: verified
// with the finish time counted as ferundo-replay counts it, or rejected. It
// never steps more than the script's frames, and none past an hour.
Verdict judge(std::string_view script, int level);

// The rules' version a verdict names: the build's version and a hash of the
// level table the rules play on.
const std::string& rulesVersion();

}  // namespace ferundo::board
