#pragma once

#include "src/lib/core/testing/temp_directory.h"

#include <cstdint>
#include <string>

// Turns the driver's log on at the given level into a private directory for the life of the object.
class LogCapture {
public:
    explicit LogCapture(int32_t level = 5);
    ~LogCapture();

    // Everything the log files in the directory hold, in file-name order.
    std::string Text() const;
    const std::string& Directory() const { return directory_.Path(); }

private:
    TempDirectory directory_;
};
