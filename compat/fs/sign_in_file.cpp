#include "compat/fs/sign_in_file.h"

#include "compat/fs/file_ownership.h"

#include <sys/stat.h>

namespace compat::fs {

namespace {

// Why the opened file may not be read ("" when it may, or when there is none): the file opened is judged by
// itself, then its path is walked and judged, and must still lead to that file, whatever was swapped in
// since it was opened.
std::string RefusalOf(const RegularFile& file, const std::string& path) {
    if (file.Absent()) return {};
    if (!file.Refusal().empty()) return file.Refusal();
    if (std::string why = WhyOthersMayChange(file.Descriptor()); !why.empty()) return why;
    const JudgedPath judged = JudgePath(path);
    if (!judged.why.empty()) return judged.why;
    struct stat walked {};
    if (!judged.entry || ::fstat(judged.entry.Get(), &walked) != 0 || walked.st_dev != file.Status().st_dev ||
        walked.st_ino != file.Status().st_ino) {
        return "it changed while it was checked";
    }
    return {};
}

}  // namespace

SignInFileText ReadSignInFile(const std::string& path, Links links) {
    SignInFileText read;
    RegularFile file(path, links);
    read.refusal = RefusalOf(file, path);
    if (file.Absent() || !read.refusal.empty()) return read;
    read.text = file.Read();
    if (!read.text) read.refusal = file.Refusal();
    return read;
}

std::string SignInFileRefusal(const std::string& path, Links links) {
    return RefusalOf(RegularFile(path, links), path);
}

}  // namespace compat::fs
