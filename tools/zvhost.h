// zvhost: the host administration tool (machines, product keys, disks, shares,
// drive maps, services and registry values of the store). The command set is
// listed in README.md ("### zvhost"); every command acts on the store named by
// ZARVEL_STORE.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace zarvel::tools {

// Runs one zvhost command (ARGS without the program name). Output goes to OUT;
// an error is one line "zvhost: ..." on ERR and a non-zero result, and then
// nothing was changed. Returns the process exit status.
int RunZvhost(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace zarvel::tools
