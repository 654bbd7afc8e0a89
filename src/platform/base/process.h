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

// Starts argv[0] (looked up on $PATH when it holds no '/') in folder (empty: ours) with its
// input from /dev/null. With collect, its output and errors go into one pipe that is read to its
// end (until the program and every child that inherited it closed it) into *output, if given;
// without, they go to /dev/null and the call returns at once. The child is always reaped.
// False when it could not be started.
bool Launch(const std::vector<std::string>& argv, const std::string& folder, bool collect,
            std::string* output = nullptr);

// Splits an argument text as the Windows C run time does: blanks separate; double quotes group
// and are removed; 2n backslashes before a quote give n and the quote groups, 2n+1 give n and a
// literal quote; "" inside quotes is a literal quote; other backslashes are kept.
std::vector<std::string> SplitWindowsArguments(const std::string& text);

} // namespace process
