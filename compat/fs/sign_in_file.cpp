#include "compat/fs/sign_in_file.h"

#include "compat/fs/file_ownership.h"

namespace compat::fs {

namespace {

// Why the opened file may not be read ("" when it may, or when there is none).
std::string RefusalOf(const RegularFile& file, const std::string& path) {
    if (file.Absent()) return {};
    if (!file.Refusal().empty()) return file.Refusal();
    // The file opened is judged by its own status (whatever was swapped in since the path was walked),
    // then the folders and links on its path.
    std::string why = WhyOthersMayChange(file.Status());
    return why.empty() ? WhyOthersMayChangePath(path) : why;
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
