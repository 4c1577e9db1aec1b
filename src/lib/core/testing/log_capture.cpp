/*
 * Points the one shared Logger at a temporary directory and reads back what it wrote there.
 */
#include "src/lib/core/testing/log_capture.h"

#include "src/lib/core/logger.h"

#include <algorithm>
#include <filesystem>
#include <vector>

LogCapture::LogCapture(int32_t level) {
    Logger::Instance().Configure(level, directory_.Path());
}

LogCapture::~LogCapture() {
    // Runs before directory_ is destroyed, so logging is off by the time the folder goes.
    Logger::Instance().Configure(Logger::OFF, "");
}

std::string LogCapture::Text() const {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(directory_.Path())) {
        files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    std::string text;
    for (const auto& file : files) text += ReadWholeFile(file);
    return text;
}
