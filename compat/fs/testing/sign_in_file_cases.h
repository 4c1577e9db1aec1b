#pragma once

#include "compat/fs/testing/access_list_entry.h"
#include "compat/fs/testing/scratch_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

// The user's own private file and the ways another user could have written one, as the tests of each reader
// of sign-in files (sign_in_file.h) plant them, and the same for a program a sign-in file names to be run.
// Kept whole in this header, as scratch_folder.h is.
namespace compat::fs {

struct SignInFileCase {
    const char* name;
    mode_t folderMode;
    mode_t fileMode;
    bool theirs;  // given to another user (nobody), which needs root
    // "" for the file that is read; else the refusal of the file, or of its folder when aboutTheFolder.
    const char* why;
    bool aboutTheFolder;
    // Entries added to the file's access list (setfacl -m), when it has some beyond its mode.
    const char* accessList = nullptr;
};

inline constexpr SignInFileCase kSignInFileCases[] = {
    {"the user's own private file", 0700, 0600, false, "", false},
    {"a file others may write", 0700, 0666, false, "other users may write it (mode 0666)", false},
    {"another user's file", 0700, 0600, true, "it belongs to user id 65534 (mode 0600)", false},
    {"a file in a folder others may write", 0777, 0600, false, "other users may write it (mode 0777)", true},
    // The list's mask stands in the group bits: the mode reads 0660 of the user's own group.
    {"a private file whose access list lets another user write it", 0700, 0600, false,
     "its access list lets user id 65534 write it (mode 0660)", false, "u:65534:rw"},
};

// As kSignInFileCases, for a program file: each may be run by its owner.
inline constexpr SignInFileCase kSignInProgramCases[] = {
    {"the user's own private program", 0700, 0700, false, "", false},
    {"a program others may write", 0700, 0777, false, "other users may write it (mode 0777)", false},
    {"another user's program", 0700, 0755, true, "it belongs to user id 65534 (mode 0755)", false},
    {"a program in a folder others may write", 0777, 0700, false, "other users may write it (mode 0777)", true},
    {"a private program whose access list lets another user write it", 0700, 0700, false,
     "its access list lets user id 65534 write it (mode 0770)", false, "u:65534:rwx"},
};

// A case's file, planted with its text in a folder of its own under a scratch folder.
struct PlantedSignInFile {
    std::string path;
    std::string why;  // the refusal expected, whole; "" when the file is read
};

// Whether this process can plant the case (only root gives a file to another user).
inline bool CanPlant(const SignInFileCase& c) {
    return !c.theirs || ::geteuid() == 0;
}

inline PlantedSignInFile Plant(const SignInFileCase& c, const ScratchFolder& scratch, const std::string& text,
                               const std::string& fileName = "token") {
    constexpr uid_t kNobody = 65534;
    const std::string folder = scratch.Path() + "/agent";
    PlantedSignInFile planted{folder + "/" + fileName,
                              c.aboutTheFolder ? "its folder " + folder + ": " + c.why : c.why};
    if (::mkdir(folder.c_str(), 0700) != 0 || ::chmod(folder.c_str(), c.folderMode) != 0) {
        throw std::runtime_error("cannot make " + folder);
    }
    WriteWholeFile(planted.path, text);
    if (::chmod(planted.path.c_str(), c.fileMode) != 0 ||
        (c.theirs && ::chown(planted.path.c_str(), kNobody, kNobody) != 0)) {
        throw std::runtime_error("cannot plant " + planted.path);
    }
    if (c.accessList != nullptr) AddToAccessList(planted.path, c.accessList);
    return planted;
}

// A case's program, planted as Plant plants a file: a shell script that prints `output` (which holds no single
// quote) and first leaves the file `ranMarker`, so a test can tell whether it ran.
struct PlantedProgram {
    std::string path;
    std::string why;
    std::string ranMarker;
};

inline PlantedProgram PlantProgram(const SignInFileCase& c, const ScratchFolder& scratch, const std::string& output) {
    const std::string ranMarker = scratch.Path() + "/ran";
    auto [path, why] =
        Plant(c, scratch, "#!/bin/sh\ntouch '" + ranMarker + "'\nprintf '%s' '" + output + "'\n", "program");
    return {std::move(path), std::move(why), ranMarker};
}

}  // namespace compat::fs
