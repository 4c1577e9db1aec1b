#pragma once

#include <optional>
#include <string>

namespace Zuro::Crt::Process {

// What a script's "#!" line has the kernel start in its place: the interpreter it names, given the rest of
// the line (when there is any) as one argument, then the script's own path.
struct InterpreterLine {
    // The file begins with "#!" and names an interpreter; when it does not, the kernel starts the file
    // itself (as a program) or nothing.
    bool script = false;
    std::string interpreter;
    std::optional<std::string> argument;
    // Why what the line starts cannot be told ("" when it can): the file cannot be read, or its first line is
    // one kernels would read differently (longer than older ones read, or holding a zero byte).
    std::string untold;
};

// The "#!" line of the regular file open for reading at `fd`, split as the kernel splits
// it: the interpreter runs to the first blank, the argument is what follows the blanks after it, without
// the blanks at the end of the line.
InterpreterLine ReadInterpreterLine(int fd);

}  // namespace Zuro::Crt::Process
