#pragma once

#include <string>

// Installs a root logger that keeps every line at trace level, for tests of what the runtime logs (and
// of what it must never log). The root logger may only change while no event loop runs, so both the
// constructor and the destructor first wait for the runtime's managed threads to end.
namespace runtime_testing {

class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    // Every line so far, one per line.
    std::string Text();
    void Clear();
};

}  // namespace runtime_testing
