#pragma once

// Start-up and shut-down of zuro-c-common: error table, log subjects, thread management, the JSON module
// and processor-feature detection.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;

void zuro_common_library_init(struct zuro_allocator* allocator);
void zuro_common_library_clean_up(void);

#ifdef __cplusplus
}
#endif
