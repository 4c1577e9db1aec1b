#pragma once

#include <stdexcept>
#include <string>

// A failed data-source request with the installer error code the caller is given with its message.
class InstallerError : public std::runtime_error {
public:
    InstallerError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int code() const noexcept { return code_; }

private:
    int code_;
};
