/*
 * Builds what a client connection needs from the bottom up, handing each object to the ones made
 * after it: the group to the resolver, then both to the bootstrap.
 */
#include "runtime/io/testing/client_stack.h"

#include "runtime/common/allocator.h"

namespace runtime_testing {

ClientStack::ClientStack(size_t event_loops) {
    zuro_allocator* allocator = zuro_default_allocator();
    group_ = zuro_event_loop_group_new_default(allocator, event_loops, nullptr);
    zuro_host_resolver_default_options resolver_options{};
    resolver_options.max_entries = 8;
    resolver_options.el_group = group_;
    resolver_ = zuro_host_resolver_new_default(allocator, &resolver_options);
    zuro_client_bootstrap_options options{};
    options.event_loop_group = group_;
    options.host_resolver = resolver_;
    bootstrap_ = zuro_client_bootstrap_new(allocator, &options);
}

// Releases in the reverse order of construction, so nothing is let go while an object made from it
// is still held here.
ClientStack::~ClientStack() {
    zuro_client_bootstrap_release(bootstrap_);
    zuro_host_resolver_release(resolver_);
    zuro_event_loop_group_release(group_);
}

}  // namespace runtime_testing
