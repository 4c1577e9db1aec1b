/*
 * Declares the error codes of the Huffman coder and the calls that set up and tear down the
 * library.
 */
#pragma once

#include "runtime/common/error.h"

// zuro-c-compression: the Huffman coder of the HTTP/2 header compression.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;

enum zuro_compression_error {
    ZURO_ERROR_COMPRESSION_UNKNOWN_SYMBOL = ZURO_ERROR_ENUM_BEGIN_RANGE(ZURO_C_COMPRESSION_PACKAGE_ID),
    // Last code of the package's range, one below where the next package's begins.
    ZURO_ERROR_END_COMPRESSION_RANGE = ZURO_ERROR_ENUM_BEGIN_RANGE(ZURO_C_COMPRESSION_PACKAGE_ID + 1) - 1,
};

void zuro_compression_library_init(struct zuro_allocator* allocator);
void zuro_compression_library_clean_up(void);

#ifdef __cplusplus
}
#endif
