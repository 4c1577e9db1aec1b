/*
 * Collects the runtime's log lines in one global string through a logger whose table points at Log
 * and Level. The text and the logger are shared by the whole process, so only one capture should
 * live at a time. The mutex is needed because runtime threads may log while a test reads or clears
 * the text.
 */
#include "runtime/testing/trace_capture.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "runtime/common/allocator.h"
#include "runtime/common/logging.h"
#include "runtime/common/thread.h"

namespace runtime_testing {

namespace {

std::mutex g_mutex;
std::string g_text;

int Log(zuro_logger*, zuro_log_level, zuro_log_subject_t, const char* format, ...) {
    char line[4096];
    va_list args;
    va_start(args, format);
    // Longer lines are cut to 4095 characters, so a search for text beyond that finds nothing.
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_text += line;
    g_text += "\n";
    return 0;
}

zuro_log_level Level(zuro_logger*, zuro_log_subject_t) {
    return ZURO_LL_TRACE;
}

const zuro_logger_vtable kVtable{Log, Level, nullptr, nullptr};
zuro_logger g_logger{&kVtable, nullptr, nullptr};

}  // namespace

TraceCapture::TraceCapture() {
    zuro_thread_join_all_managed();
    Clear();
    g_logger.allocator = zuro_default_allocator();
    zuro_logger_set(&g_logger);
}

TraceCapture::~TraceCapture() {
    // Threads still running could log through g_logger, so they end before it is uninstalled.
    zuro_thread_join_all_managed();
    zuro_logger_set(nullptr);
}

std::string TraceCapture::Text() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_text;
}

void TraceCapture::Clear() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_text.clear();
}

}  // namespace runtime_testing
