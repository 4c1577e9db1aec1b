#pragma once

#include <stddef.h>
#include <stdint.h>

// Size arithmetic that reports overflow instead of wrapping.

#ifdef __cplusplus
extern "C" {
#endif

// Each stores the result and returns ZURO_OP_SUCCESS, or raises ZURO_ERROR_OVERFLOW_DETECTED and returns
// ZURO_OP_ERR (the stored result is then unspecified).
int zuro_add_size_checked(size_t a, size_t b, size_t* r);
int zuro_mul_size_checked(size_t a, size_t b, size_t* r);
int zuro_add_u64_checked(uint64_t a, uint64_t b, uint64_t* r);
int zuro_mul_u64_checked(uint64_t a, uint64_t b, uint64_t* r);

uint64_t zuro_add_u64_saturating(uint64_t a, uint64_t b);
uint64_t zuro_mul_u64_saturating(uint64_t a, uint64_t b);
size_t zuro_add_size_saturating(size_t a, size_t b);
size_t zuro_mul_size_saturating(size_t a, size_t b);

#ifdef __cplusplus
}
#endif
