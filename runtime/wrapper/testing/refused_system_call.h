#pragma once

#include <string>

namespace Zuro::Crt::Process::Testing {

// Runs some tests of this test program again in a child process whose kernel answers one system call with an
// error, as an older kernel does (ENOSYS) or a container runtime's filter (often EPERM): a seccomp filter
// refuses the call there and in everything the tests start. `filter` is a --gtest_filter pattern. Gives the
// child's exit status: 0 when they passed; kFilterNotInstalled when the filter could not be installed or did
// not refuse the call; -1 when the child did not exit.
constexpr int kFilterNotInstalled = 125;
int RunTestsWithSystemCallRefused(long systemCall, int error, const std::string& filter);

}  // namespace Zuro::Crt::Process::Testing
