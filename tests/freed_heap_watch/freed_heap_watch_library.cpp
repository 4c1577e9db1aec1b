// The freed-heap watch of the unit tests (src/lib/testing/freed_heap_watch.h) as a library an end-to-end
// test loads into the program that drives the real driver through the driver manager: the connects it
// watches then go through the driver's real sign-ins, HTTP transport and TLS. Needs the program to run under
// AddressSanitizer's runtime. Never part of the driver that is shipped.

#include "src/lib/testing/freed_heap_watch.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

namespace {

testing_support::FreedHeapWatch* g_watch = nullptr;

}  // namespace

extern "C" {

// Starts watching for `secret` (ending any watch before); 0 when releases cannot be watched here.
__attribute__((visibility("default"))) int lumara_freed_heap_watch_start(const char* secret) {
    delete g_watch;
    g_watch = nullptr;
    if (!testing_support::FreedHeapWatch::Available()) return 0;
    g_watch = new testing_support::FreedHeapWatch(secret);
    return 1;
}

// Ends the watch and writes what it saw into `out` (up to `capacity` bytes, ending in a zero byte): the
// number of releases whose block held the secret, then a line for each of the first few dozen,
// "size<TAB>form<TAB>1 when the masking's own, else 0<TAB>frame<TAB>frame...". Answers the length the whole
// text needs (without its zero byte), or -1 with no watch.
__attribute__((visibility("default"))) long lumara_freed_heap_watch_stop(char* out, std::size_t capacity) {
    if (g_watch == nullptr) return -1;
    std::string text = std::to_string(g_watch->Hits()) + '\n';
    for (const testing_support::FreedSecretBlock& block : g_watch->Blocks()) {
        text += std::to_string(block.size) + '\t' + block.form + '\t' + (block.made_by_the_masking ? "1" : "0");
        for (const std::string& frame : block.allocated_at) text += '\t' + frame;
        text += '\n';
    }
    delete g_watch;
    g_watch = nullptr;
    if (capacity > 0) {
        const std::size_t copied = std::min(text.size(), capacity - 1);
        std::memcpy(out, text.data(), copied);
        out[copied] = '\0';
    }
    return static_cast<long>(text.size());
}

}  // extern "C"
