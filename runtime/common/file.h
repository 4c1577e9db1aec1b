#pragma once

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_string;

// Opens a file; null (with the last error set and logged under "common-io") on failure.
FILE* zuro_fopen_safe(const struct zuro_string* file_path, const struct zuro_string* mode);
// Same with NUL-terminated texts; the name other layers use.
FILE* zuro_fopen(const char* file_path, const char* mode);
int zuro_file_get_length(FILE* file, int64_t* length);
int zuro_fseek(FILE* file, int64_t offset, int whence);

#ifdef __cplusplus
}
#endif
