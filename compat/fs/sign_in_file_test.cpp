#include "compat/fs/sign_in_file.h"

#include "compat/fs/descriptor.h"
#include "compat/fs/testing/scratch_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace compat::fs {
namespace {

// The file read is the one the walked path leads to: a file opened at a name that leads to another one by the
// time the path is judged is not read, however trustworthy each of the two is on its own. The name here is a
// descriptor's in /proc, which opens the file the descriptor holds while its link text names the path that
// file had; once that file is deleted the text reads "<path> (deleted)", which is another file of the user's.
TEST(ReadSignInFile, AFileThePathNoLongerLeadsToIsNotRead) {
    ScratchFolder scratch;
    const std::string token = scratch.Path() + "/token";
    WriteWholeFile(token, "opened");
    ASSERT_EQ(::chmod(token.c_str(), 0600), 0);
    const Descriptor opened(::open(token.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(opened);
    ASSERT_EQ(::unlink(token.c_str()), 0);
    const std::string walked = token + " (deleted)";
    WriteWholeFile(walked, "walked");
    ASSERT_EQ(::chmod(walked.c_str(), 0600), 0);

    const SignInFileText read = ReadSignInFile("/proc/self/fd/" + std::to_string(opened.Get()));
    EXPECT_EQ(read.text.value_or("(nothing)"), "(nothing)");
    EXPECT_EQ(read.refusal, "it changed while it was checked");
    EXPECT_EQ(SignInFileRefusal(walked), "");
}

}  // namespace
}  // namespace compat::fs
