#pragma once

// AddressSanitizer's allocator interface, for test helpers that watch the heap: GCC ships no header for it.
// Only under AddressSanitizer, whose runtime defines these.
#if defined(__SANITIZE_ADDRESS__)

#include <cstddef>

extern "C" {
// Hooks called on every allocation and on every release (before the block is given back, while it is
// still readable); 0 when no more hooks can be installed.
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*));
// The size asked for a live block.
std::size_t __sanitizer_get_allocated_size(const volatile void* block);
void __sanitizer_print_stack_trace();
// The stack a live block was allocated at (up to `size` return addresses); the count written.
std::size_t __asan_get_alloc_stack(void* address, void** trace, std::size_t size, int* thread_id);
// The frames of a return address (more than one where code was inlined) in `format`, each text ending in a
// zero byte, the last followed by another.
void __sanitizer_symbolize_pc(void* pc, const char* format, char* out, std::size_t out_size);
}

#endif
