#pragma once

#include <sys/types.h>

#include <vector>

namespace Zuro::Crt::Process {

// Kills a started program that has not been waited for yet, together with everything it started that Linux
// still lets a library find: every process of its process group (the program leads one of its own), every
// process that descends from one of those or from a process found below through an unbroken chain of
// parents, and every process that holds the write end, and not the read end, of one of the program's
// output pipes (`outputPipes`: their inode numbers) with what descends from it. The found processes are
// stopped first and looked for again until no new one appears, so none can start another unseen, then
// all are killed.
//
// Not found: a process that left the group (setsid, setpgid), whose parent has ended and that let go of
// the output pipes. It no longer holds the program's output, and nothing links it to the program any
// more; only the application can keep such processes (a child subreaper, a cgroup of its own).
void KillProgramAndWhatItStarted(pid_t program, const std::vector<ino_t>& outputPipes);

}  // namespace Zuro::Crt::Process
