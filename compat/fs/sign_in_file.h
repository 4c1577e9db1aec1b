#pragma once

#include "compat/fs/regular_file.h"

#include <optional>
#include <string>

// A file whose contents decide who a sign-in signs in as, or which program it runs: the shared config and
// credentials files, a token cache, a web-identity token. Another user who could change such a file could
// have this user's process run their program, or sign it in as them (and so read what it sends and
// writes), so it is read only when no one else could change it or a folder on its way (file_ownership.h).
// It is opened without waiting, and only a regular file is read: a FIFO there would hold the sign-in.
namespace compat::fs {

struct SignInFileText {
    // The contents, when the file could be read and trusted.
    std::optional<std::string> text;
    // Why it was not read: "" when there is no file at all (nothing to say), else the reason, as "it is a
    // symbolic link", "it is not a regular file", "other users may write it (mode 0666)", "its folder
    // /home/x/.zuro: it belongs to user id 1001 (mode 0755)" or the system's reason.
    std::string refusal;
};

SignInFileText ReadSignInFile(const std::string& path, Links links = Links::kFollowed);

// Why ReadSignInFile would not read the file ("" when it would, or when there is no file), without reading it:
// for a caller that tells the user why a sign-in found nothing.
std::string SignInFileRefusal(const std::string& path, Links links = Links::kFollowed);

}  // namespace compat::fs
