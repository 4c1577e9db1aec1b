#pragma once

#include <sys/types.h>

#include <vector>

namespace Zuro::Crt::Process {

// Whether the started program's process id is still its own: not reaped yet (running, or ended and not
// waited for), or reaped by the application (it ignores SIGCHLD, or its own reaper took the status), when the
// id may already name another process.
enum class ProgramState { kNotReaped, kReapedElsewhere };

// Kills a started program, together with everything it started that Linux still lets a library find: every
// process of its process group (the program leads one of its own), every process that descends from one of
// those or from a process found below through an unbroken chain of parents, and every process that holds the
// write end, and not the read end, of one of the program's output pipes (`outputPipes`: their inode numbers)
// with what descends from it. The found processes are stopped first and looked for again until no new one
// appears, so none can start another unseen, then all are killed. A program not reaped yet keeps its id and
// its group's from being reused, so the group is signalled as one; once the application has reaped it, the
// program is gone and only the processes found by their group, parents or output are signalled, each by its
// own id.
//
// Not found: a process that left the group (setsid, setpgid), whose parent has ended and that let go of
// the output pipes. It no longer holds the program's output, and nothing links it to the program any
// more; only the application can keep such processes (a child subreaper, a cgroup of its own).
void KillProgramAndWhatItStarted(pid_t program, const std::vector<ino_t>& outputPipes, ProgramState state);

}  // namespace Zuro::Crt::Process
