// Which program file a name leads to, whether this user may run it, and whether a program to be trusted
// would make the kernel start something another user could change: its script interpreter, the program
// that interpreter looks for on PATH, or an ELF program's loader.
#include "runtime/wrapper/program_search.h"

#include "compat/fs/testing/scratch_folder.h"
#include "runtime/wrapper/process_runner.h"
#include "runtime/wrapper/testing/refused_system_call.h"

#include <gtest/gtest.h>

#include <elf.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace Zuro::Crt::Process;
using namespace std::chrono_literals;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
// A group the user of a case is in besides their primary one.
constexpr gid_t kSupplementaryGroup = 54321;

// PATH as a case sets it, put back after.
class SearchPath {
public:
    explicit SearchPath(const std::string& path) {
        if (const char* saved = std::getenv("PATH")) m_saved = saved;
        setenv("PATH", path.c_str(), 1);
    }
    ~SearchPath() { setenv("PATH", m_saved.c_str(), 1); }
    SearchPath(const SearchPath&) = delete;
    SearchPath& operator=(const SearchPath&) = delete;

private:
    std::string m_saved;
};

std::string Folder(const std::string& path, uid_t owner = 0) {
    mkdir(path.c_str(), 0755);
    chmod(path.c_str(), 0755);
    if (owner != 0) chown(path.c_str(), owner, owner);
    return path;
}

std::string Script(const std::string& path, const std::string& text) {
    compat::fs::WriteWholeFile(path, text);
    chmod(path.c_str(), 0755);
    return path;
}

// A copy of the system's shell, as an interpreter another user may have put in a folder of theirs.
std::string Shell(const std::string& path) {
    std::filesystem::copy_file("/bin/sh", path);
    chmod(path.c_str(), 0755);
    return path;
}

// A copy of the ELF program at `source` whose PT_INTERP program header names `loader`, put at the copy's end.
// The kernel reads the loader's name wherever the header points; the loader itself finds the program by its
// own headers in memory, which keep the old name.
std::string ProgramWithLoader(const std::string& source, const std::string& path, const std::string& loader) {
    std::string image = compat::fs::ReadWholeFile(source);
    Elf64_Ehdr header {};
    std::memcpy(&header, image.data(), sizeof(header));
    for (std::size_t entry = 0; entry < header.e_phnum; ++entry) {
        char* at = image.data() + header.e_phoff + entry * header.e_phentsize;
        Elf64_Phdr segment {};
        std::memcpy(&segment, at, sizeof(segment));
        if (segment.p_type != PT_INTERP) continue;
        segment.p_offset = image.size();
        segment.p_filesz = loader.size() + 1;
        std::memcpy(at, &segment, sizeof(segment));
    }
    image += loader;
    image.push_back('\0');
    compat::fs::WriteWholeFile(path, image);
    chmod(path.c_str(), 0755);
    return path;
}

// FindProgram's verdict on whether a file may be executed, as the kernel's exec gives it: for the owner their
// bits, for a member of the file's group (by their primary group or another) the group's, for anyone else the
// others'; root may run a file with any x bit. Each case is judged in a child process with the user's
// credentials.
TEST(ProgramSearch, TheXBitsOfThisUsersClassDecideWhetherItMayRun) {
    if (geteuid() != 0) GTEST_SKIP() << "the cases give files to other users and take on their credentials";
    compat::fs::ScratchFolder scratch;
    ASSERT_EQ(chmod(scratch.Path().c_str(), 0711), 0);
    const struct {
        const char* name;
        uid_t user;  // 0: root, as the test runs
        uid_t owner;
        gid_t group;
        mode_t mode;
        int error;
    } cases[] = {
        {"the owner's x bit", kNobody, kNobody, 0, 0700, 0},
        {"the owner without their x bit, though group and others have it", kNobody, kNobody, kNogroup, 0611, EACCES},
        {"the group's x bit, the user's primary group", kNobody, 0, kNogroup, 0710, 0},
        {"the group's x bit, a group the user is in besides", kNobody, 0, kSupplementaryGroup, 0710, 0},
        {"the group's x bit, a group the user is not in", kNobody, 0, 0, 0710, EACCES},
        {"a member of the group without its x bit, though others have it", kNobody, 0, kNogroup, 0701, EACCES},
        {"the others' x bit", kNobody, 0, 0, 0701, 0},
        {"no x bit for the user's class", kNobody, 0, 0, 0754, EACCES},
        {"root, by the owner's x bit of another user's file", 0, kNobody, kNogroup, 0100, 0},
        {"root, by the group's x bit", 0, kNobody, kNogroup, 0010, 0},
        {"root, by the others' x bit", 0, kNobody, kNogroup, 0001, 0},
        {"root, no x bit at all", 0, 0, 0, 0666, EACCES},
    };
    int number = 0;
    for (const auto& c : cases) {
        const std::string program = scratch.Path() + "/program-" + std::to_string(++number);
        compat::fs::WriteWholeFile(program, "#!/bin/sh\n");
        ASSERT_EQ(chown(program.c_str(), c.owner, c.group), 0) << c.name;
        ASSERT_EQ(chmod(program.c_str(), c.mode), 0) << c.name;
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const gid_t groups[] = {kSupplementaryGroup};
            if (c.user != 0 && (setgroups(1, groups) != 0 || setresgid(kNogroup, kNogroup, kNogroup) != 0 ||
                                setresuid(c.user, c.user, c.user) != 0)) {
                _exit(255);
            }
            _exit(FindProgram(program).error);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << c.name;
        EXPECT_EQ(WEXITSTATUS(status), c.error) << c.name;
    }
}

// The kernel starts the interpreter a script's "#!" line names, and that interpreter's own when it is a
// script too; /usr/bin/env starts what it finds on PATH. A program to be trusted is refused when any of them
// is one another user could change, or one that could be put in place by them in a folder searched before it.
// The usual scripts run.
TEST(ProgramSearch, WhatAScriptsInterpreterLineStartsIsJudgedWithIt) {
    if (geteuid() != 0) GTEST_SKIP() << "the cases give folders to another user";
    compat::fs::ScratchFolder scratch;
    const std::string own = Folder(scratch.Path() + "/own");
    const std::string theirs = Folder(scratch.Path() + "/theirs", kNobody);
    const std::string theirShell = Shell(theirs + "/sh");
    const std::string ownShell = Shell(own + "/sh");
    const std::string theirsRefused = "its folder " + theirs + ": it belongs to user id 65534 (mode 0755)";
    // An interpreter that is a script whose own interpreter is theirs.
    const std::string relay = Script(own + "/relay", "#!" + theirShell + "\n");
    const std::string says = "\necho ran \"$@\"\n";
    struct Case {
        const char* name;
        std::string firstLine;
        std::string path;  // PATH for the case
        std::string refusal;  // "" when it runs
        std::string output;
    };
    std::vector<Case> cases = {
        {"a shell script", "#!/bin/sh", "/usr/bin:/bin", "", "ran\n"},
        {"an interpreter with an argument", "#! /bin/sh -u ", "/usr/bin:/bin", "", "ran\n"},
        {"an interpreter of this user's", "#!" + ownShell, "/usr/bin:/bin", "", "ran\n"},
        {"env finding the interpreter on PATH", "#!/usr/bin/env sh", own + ":/bin", "", "ran\n"},
        {"env -S with plain words", "#!/usr/bin/env -S sh -u", "/usr/bin:/bin", "", "ran\n"},
        {"an interpreter in another user's folder", "#!" + theirShell, "/usr/bin:/bin",
         "its interpreter " + theirShell + ": " + theirsRefused, ""},
        {"an interpreter whose own interpreter is in another user's folder", "#!" + relay, "/usr/bin:/bin",
         "its interpreter " + relay + ": its interpreter " + theirShell + ": " + theirsRefused, ""},
        {"env finding the interpreter in another user's folder", "#!/usr/bin/env sh", theirs + ":/bin",
         "its interpreter /usr/bin/env looks on PATH for sh at " + theirShell + ": " + theirsRefused, ""},
        {"env passing another user's folder first on PATH", "#!/usr/bin/env true", theirs + ":/bin",
         "its interpreter /usr/bin/env looks on PATH for true at " + theirs + "/true: " + theirsRefused, ""},
        {"env -S finding the interpreter in another user's folder", "#!/usr/bin/env -S sh -u", theirs + ":/bin",
         "its interpreter /usr/bin/env looks on PATH for sh at " + theirShell + ": " + theirsRefused, ""},
        {"env given an option", "#!/usr/bin/env -i sh", "/usr/bin:/bin",
         "its interpreter /usr/bin/env is given \"-i sh\": only a program's name, or -S and plain words, is judged",
         ""},
        {"env -S given a variable", "#!/usr/bin/env -S PATH=/srv sh", "/usr/bin:/bin",
         "its interpreter /usr/bin/env is given \"-S PATH=/srv sh\": only a program's name, or -S and plain words, "
         "is judged",
         ""},
        {"a first line longer than every kernel reads", "#!/bin/sh " + std::string(200, 'x'), "/usr/bin:/bin",
         "its first line is longer than the 127 bytes every kernel reads of it", ""},
    };
    // A script naming itself, which the kernel refuses, is followed no further than the kernel follows.
    const std::string looping = own + "/looping";
    std::string loopRefusal = "its interpreters are scripts more than 4 levels deep";
    for (int level = 0; level < 4; ++level) loopRefusal = "its interpreter " + looping + ": " + loopRefusal;
    cases.push_back({"a script naming itself", "#!" + looping, "/usr/bin:/bin", loopRefusal, ""});
    int number = 0;
    for (const auto& c : cases) {
        const bool namesItself = c.firstLine == "#!" + looping;
        const std::string program =
            Script(namesItself ? looping : own + "/program-" + std::to_string(++number), c.firstLine + says);
        const SearchPath path(c.path);
        const FoundProgram found = FindProgram(program, ProgramTrust::kOnlyIfNoOneElseCouldChangeIt);
        EXPECT_EQ(found.refusal, c.refusal) << c.name;
        EXPECT_EQ(static_cast<bool>(found.file), c.refusal.empty()) << c.name;
        const ProcessResult result =
            RunProcess({program}, 10s, 1024, OutputStreams::kApart, ProgramTrust::kOnlyIfNoOneElseCouldChangeIt);
        EXPECT_EQ(result.started, c.refusal.empty()) << c.name;
        EXPECT_EQ(result.standardOutput, c.output) << c.name << ": " << result.standardError;
        // The application's own choice runs as it is found.
        EXPECT_EQ(FindProgram(program).refusal, "") << c.name;
    }
}

// The kernel maps the loader an ELF program's PT_INTERP header names and hands it control before the
// program's own code: a program to be trusted is refused when its loader, or its interpreter's, is one
// another user could change, and when the headers that name it cannot be read as the kernel reads them.
TEST(ProgramSearch, TheLoaderAnElfProgramNamesIsJudgedWithIt) {
    if (geteuid() != 0) GTEST_SKIP() << "the cases give a folder to another user";
    compat::fs::ScratchFolder scratch;
    const std::string own = Folder(scratch.Path() + "/own");
    const std::string theirs = Folder(scratch.Path() + "/theirs", kNobody);
    const std::string system = "/lib64/ld-linux-x86-64.so.2";
    const std::string ownLoader = own + "/ld.so";
    const std::string theirLoader = theirs + "/ld.so";
    std::filesystem::copy_file(system, ownLoader);
    std::filesystem::copy_file(system, theirLoader);
    chmod(ownLoader.c_str(), 0755);
    chmod(theirLoader.c_str(), 0755);
    const std::string theirsRefused =
        "its loader " + theirLoader + ": its folder " + theirs + ": it belongs to user id 65534 (mode 0755)";
    const std::string shellOfTheirLoader = ProgramWithLoader("/bin/sh", own + "/sh", theirLoader);
    const struct {
        const char* name;
        std::string program;
        std::string refusal;  // "" when it runs
    } cases[] = {
        {"the system's own program", "/bin/true", ""},
        {"a copy whose loader is this user's", ProgramWithLoader("/bin/true", own + "/true", ownLoader), ""},
        {"a copy whose loader is in another user's folder",
         ProgramWithLoader("/bin/true", own + "/true-of-theirs", theirLoader), theirsRefused},
        {"a script whose interpreter's loader is in another user's folder",
         Script(own + "/script", "#!" + shellOfTheirLoader + "\ntrue\n"),
         "its interpreter " + shellOfTheirLoader + ": " + theirsRefused},
        {"a program whose ELF header is cut short",
         Script(own + "/cut-short", compat::fs::ReadWholeFile("/bin/true").substr(0, 40)),
         "its ELF header is cut short"},
    };
    for (const auto& c : cases) {
        const FoundProgram found = FindProgram(c.program, ProgramTrust::kOnlyIfNoOneElseCouldChangeIt);
        EXPECT_EQ(found.refusal, c.refusal) << c.name;
        const ProcessResult result =
            RunProcess({c.program}, 10s, 1024, OutputStreams::kApart, ProgramTrust::kOnlyIfNoOneElseCouldChangeIt);
        EXPECT_EQ(result.started, c.refusal.empty()) << c.name;
        if (c.refusal.empty()) {
            EXPECT_EQ(result.exitStatus, 0) << c.name << ": " << result.standardError;
        }
    }
}

TEST(ProgramSearch, APythonScriptFoundThroughEnvRuns) {
    compat::fs::ScratchFolder scratch;
    const std::string program =
        Script(scratch.Path() + "/tool", "#!/usr/bin/env python3\nimport sys\nprint('ran', *sys.argv[1:])\n");
    const SearchPath path("/usr/bin:/bin");
    const ProcessResult result = RunProcess({program, "argument"}, 20s, 1024, OutputStreams::kApart,
                                            ProgramTrust::kOnlyIfNoOneElseCouldChangeIt);
    EXPECT_EQ(result.programRefusal, "");
    EXPECT_EQ(result.standardOutput, "ran argument\n") << result.standardError;
    EXPECT_EQ(result.exitStatus, 0);
}

// Where the kernel has no faccessat2 (before Linux 5.8), or a container runtime's filter refuses it, the C
// library cannot say whether an open file may be executed: the tests that find and start programs pass there
// as well.
TEST(ProgramSearchWithoutFaccessat2, ProgramsAreFoundAndStarted) {
    const std::string programTests =
        "ProgramSearch.*:ProcessRunner.ArgumentsAndStreamsAreKeptApart:"
        "ProcessRunner.AProgramThatCannotStartKeepsTheSystemsReason:"
        "ProcessRunner.TheFileFoundIsTheOneStartedWhateverIsAtItsNameSince:"
        "ProcessRunner.AProgramOthersCouldChangeIsNotStartedWhenItsCallerAsks:"
        "ProcessRunner.AProgramStartsWhateverStandardStreamsTheCallerHasClosed";
    for (const int error : {ENOSYS, EPERM}) {
        EXPECT_EQ(Zuro::Crt::Process::Testing::RunTestsWithSystemCallRefused(SYS_faccessat2, error, programTests), 0)
            << "faccessat2 answering " << error;
    }
}

}  // namespace
