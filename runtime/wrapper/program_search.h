#pragma once

#include "compat/fs/descriptor.h"

#include <string>

namespace Zuro::Crt::Process {

// Whose program may be started. A program named by a file (a profile's credential_process) runs with all of
// this user's rights: were it a file another user could change, they could make this user (root as well)
// run their code, so it must be this user's or root's, and so must every folder on its way, as for the files
// a sign-in reads, and so must what the kernel starts to run it: a script's interpreter, the program an
// interpreter /usr/bin/env looks for on PATH, and an ELF program's loader. One the application itself names
// runs as it is found.
enum class ProgramTrust { kAsFound, kOnlyIfNoOneElseCouldChangeIt };

// A program file found, held open to be started as it is: starting the descriptor, rather than its name,
// starts the very file found and judged, whatever has been put at its name since.
struct FoundProgram {
    // The file as the search found it ("" when there is none).
    std::string path;
    // The file itself, opened with O_PATH, when it may be started.
    compat::fs::Descriptor file;
    // Why there is no program to start (an errno value, as exec*p() would set it: ENOENT when no file of the
    // name is there, EACCES when the one there may not be executed); 0 when there is one or it is refused.
    int error = 0;
    // Why it is not started although it was found ("" when it may be): another user could change it, a
    // folder on its way (compat/fs/file_ownership.h) or what starting it starts (its interpreter, named as
    // "its interpreter <path>: ", or its loader, as "its loader <path>: "), or what it starts cannot be told;
    // and its caller asked for one no one else could change.
    std::string refusal;
};

// The file a program name leads to, as the system's exec*p() search finds it: a name holding a "/" is the
// path itself; any other is looked for in each folder of PATH in turn (the system's default path when PATH
// is not set, an empty entry meaning the current folder), and the first regular file there this process may
// execute is it (by its mode, as the kernel's exec reads it for this user). A program to be trusted is opened
// by walking its path (JudgePath), so the file opened is the one judged. Its interpreter, which the kernel
// opens by the name the script's "#!" line gives, is judged by that name, and so is each interpreter that is
// a script in its turn, as deep as the kernel follows them; for /usr/bin/env, every file its search of PATH
// tries up to the one it starts, since any of them could take that one's place. What env is given beyond a
// program's name (its options, variables, or -S words with quotes, escapes or variables) is refused: it could
// change what is started. The loader an ELF program (or interpreter) names in its PT_INTERP program header is
// judged by that name, and an ELF file whose headers do not tell it is refused.
FoundProgram FindProgram(const std::string& name, ProgramTrust trust = ProgramTrust::kAsFound);

}  // namespace Zuro::Crt::Process
