#pragma once

namespace ferundo::replay {

// ferundo-replay --submit URL --name NAME SCRIPT: sends a run to a board and
// prints its verdict. The name's key is made once and kept in the settings
// folder. Status 0 when verified, 1 when rejected or the board fails, 2 for
// a wrong command line.
int submitMain(int argc, char** argv);

}  // namespace ferundo::replay
