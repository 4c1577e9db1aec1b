#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/io/channel.h"

// A test's own channel handler, for tests that play a neighbour of the handler under test. Derived gives
// ProcessRead, ProcessWrite and Destroy (static, with the channel-handler signatures); the rest is what a
// handler without flow control or shutdown work of its own does: it takes any window, finishes each
// shutdown pass at once and adds no overhead. A handler that reads under back-pressure sets the window it
// grants when installed (before zuro_channel_slot_set_handler) and opens it further itself.
namespace runtime_testing {

template <class Derived>
struct PlainChannelHandler {
    zuro_channel_handler handler{};
    size_t initial_window = SIZE_MAX;

    PlainChannelHandler() {
        static const zuro_channel_handler_vtable vtable = {
            Derived::ProcessRead,
            Derived::ProcessWrite,
            IncrementWindow,
            Shutdown,
            InitialWindow,
            Overhead,
            Derived::Destroy,
            nullptr,
            nullptr,
            nullptr,
        };
        handler.vtable = &vtable;
        handler.alloc = zuro_default_allocator();
        handler.impl = static_cast<Derived*>(this);
    }

    static Derived* Of(zuro_channel_handler* handler) { return static_cast<Derived*>(handler->impl); }

private:
    static int IncrementWindow(zuro_channel_handler*, zuro_channel_slot*, size_t) { return ZURO_OP_SUCCESS; }
    static int Shutdown(zuro_channel_handler*, zuro_channel_slot* slot, zuro_channel_direction dir, int error,
                        bool immediately) {
        return zuro_channel_slot_on_handler_shutdown_complete(slot, dir, error, immediately);
    }
    static size_t InitialWindow(zuro_channel_handler* handler) { return Of(handler)->initial_window; }
    static size_t Overhead(zuro_channel_handler*) { return 0; }
};

}  // namespace runtime_testing
