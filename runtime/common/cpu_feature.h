#pragma once

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

enum zuro_cpu_feature_name {
    ZURO_CPU_FEATURE_CLMUL = 0,
    ZURO_CPU_FEATURE_SSE_4_1 = 1,
    ZURO_CPU_FEATURE_SSE_4_2 = 2,
    ZURO_CPU_FEATURE_AVX2 = 3,
    ZURO_CPU_FEATURE_AVX512 = 4,
    ZURO_CPU_FEATURE_ARM_CRC = 5,
    ZURO_CPU_FEATURE_BMI2 = 6,
    ZURO_CPU_FEATURE_VPCLMULQDQ = 7,
    ZURO_CPU_FEATURE_ARM_PMULL = 8,
    ZURO_CPU_FEATURE_ARM_CRYPTO = 9,
    ZURO_CPU_FEATURE_COUNT,
};

bool zuro_cpu_has_feature(enum zuro_cpu_feature_name feature_name);
// Whether base64 takes its AVX2 paths: ZURO_COMMON_AVX2 (decimal; zero or not a number turns them off)
// or, without it, the processor; never on a processor without AVX2. Decided once per process.
bool zuro_common_avx2_enabled(void);
// The decision itself, for a setting (null when ZURO_COMMON_AVX2 is not set) and a processor.
bool zuro_common_avx2_decide(const char* setting, bool processor_has_avx2);

#ifdef __cplusplus
}
#endif
