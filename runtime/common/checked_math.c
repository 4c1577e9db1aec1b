/*
 * Adds and multiplies unsigned integers with overflow detection, in two styles: the checked
 * functions raise an error, and the saturating ones clamp to the type's maximum.
 */
#include "runtime/common/checked_math.h"

#include "runtime/common/error.h"

/* On overflow r still receives the wrapped sum, so SIZE_MAX + 1 stores 0; callers must test the
   return value before using r. */
int zuro_add_size_checked(size_t a, size_t b, size_t* r) {
    if (__builtin_add_overflow(a, b, r)) {
        return zuro_raise_error(ZURO_ERROR_OVERFLOW_DETECTED);
    }
    return ZURO_OP_SUCCESS;
}

int zuro_mul_size_checked(size_t a, size_t b, size_t* r) {
    if (__builtin_mul_overflow(a, b, r)) {
        return zuro_raise_error(ZURO_ERROR_OVERFLOW_DETECTED);
    }
    return ZURO_OP_SUCCESS;
}

int zuro_add_u64_checked(uint64_t a, uint64_t b, uint64_t* r) {
    if (__builtin_add_overflow(a, b, r)) {
        return zuro_raise_error(ZURO_ERROR_OVERFLOW_DETECTED);
    }
    return ZURO_OP_SUCCESS;
}

int zuro_mul_u64_checked(uint64_t a, uint64_t b, uint64_t* r) {
    if (__builtin_mul_overflow(a, b, r)) {
        return zuro_raise_error(ZURO_ERROR_OVERFLOW_DETECTED);
    }
    return ZURO_OP_SUCCESS;
}

/* Suits limits and sizes where "too large" may stay at the maximum: UINT64_MAX + 5 gives
   UINT64_MAX, which cannot be told apart from an exact result. */
uint64_t zuro_add_u64_saturating(uint64_t a, uint64_t b) {
    uint64_t r;
    return __builtin_add_overflow(a, b, &r) ? UINT64_MAX : r;
}

uint64_t zuro_mul_u64_saturating(uint64_t a, uint64_t b) {
    uint64_t r;
    return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}

size_t zuro_add_size_saturating(size_t a, size_t b) {
    size_t r;
    return __builtin_add_overflow(a, b, &r) ? SIZE_MAX : r;
}

size_t zuro_mul_size_saturating(size_t a, size_t b) {
    size_t r;
    return __builtin_mul_overflow(a, b, &r) ? SIZE_MAX : r;
}
