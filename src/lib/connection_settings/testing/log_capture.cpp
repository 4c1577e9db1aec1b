#include "src/lib/connection_settings/testing/log_capture.h"

#include "src/lib/driver.h"

#include <algorithm>
#include <filesystem>
#include <vector>

LogCapture::LogCapture(int32_t level) {
    Driver::Instance().GetLogger().Configure(level, directory_.Path());
}

LogCapture::~LogCapture() {
    Driver::Instance().GetLogger().Configure(Logger::OFF, "");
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
