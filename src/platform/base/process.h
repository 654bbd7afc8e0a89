// Starting other programs: always an argument vector, never a shell command line.
#pragma once
#include <string>
#include <vector>

namespace process {

// The program's path: name itself when it holds a '/', else the first executable match on $PATH;
// empty when none.
std::string FindProgram(const std::string& name);

// Starts argv[0] with the arguments argv[1..]. With wait, blocks until it ends and gives its exit
// status (128 + signal when killed); without, gives 0 once it started. -1 when it cannot be started.
int Run(const std::vector<std::string>& argv, bool wait);

} // namespace process
