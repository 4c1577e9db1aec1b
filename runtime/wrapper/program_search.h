#pragma once

#include <string>

namespace Zuro::Crt::Process {

// The file a program name leads to, as the system's exec*p() search finds it: a name holding a "/" is the
// path itself; any other is looked for in each folder of PATH in turn (the system's default path when PATH
// is not set, an empty entry meaning the current folder), and the first regular file there this process may
// execute is it. "" when there is none. Starting the path found, rather than searching again, starts the
// very file the caller judged.
std::string FindProgram(const std::string& name);

}  // namespace Zuro::Crt::Process
