#pragma once

namespace ferundo::replay {

// ferundo-replay --submit URL --name NAME [SCRIPT]: sends the run to a board
// and prints its verdict. The whole command line is its own; the status is
// the program's (0 verified, 1 rejected or failed, 2 a wrong command line).
int submit(int argc, char** argv);

}  // namespace ferundo::replay
