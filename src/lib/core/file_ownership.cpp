#include "src/lib/core/file_ownership.h"

#include <unistd.h>

#include <cstdio>

std::string ModeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof(text), "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string WhyOthersMayChange(const struct stat& status) {
    if (status.st_uid != ::geteuid() && status.st_uid != 0) {
        return "it belongs to user id " + std::to_string(status.st_uid) + " (mode " + ModeText(status.st_mode) + ")";
    }
    const bool others_may_write = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    const bool sticky_folder = S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0;
    if (others_may_write && !sticky_folder) return "other users may write it (mode " + ModeText(status.st_mode) + ")";
    return {};
}

std::string DistrustOfFolder(const struct stat& status) {
    if (S_ISLNK(status.st_mode)) return "it is a symbolic link";
    if (!S_ISDIR(status.st_mode)) return "it is not a folder";
    return WhyOthersMayChange(status);
}
