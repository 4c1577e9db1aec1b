#include "compat/fs/sign_in_file.h"

#include "compat/fs/file_ownership.h"

namespace compat::fs {

SignInFileText ReadSignInFile(const std::string& path, Links links) {
    SignInFileText read;
    RegularFile file(path, links);
    if (file.Absent()) return read;
    if (!file.Refusal().empty()) {
        read.refusal = file.Refusal();
        return read;
    }
    // The file opened is judged by its own status (whatever was swapped in since the path was walked),
    // then the folders and links on its path.
    read.refusal = WhyOthersMayChange(file.Status());
    if (read.refusal.empty()) read.refusal = WhyOthersMayChangePath(path);
    if (!read.refusal.empty()) return read;
    read.text = file.Read();
    if (!read.text) read.refusal = file.Refusal();
    return read;
}

}  // namespace compat::fs
