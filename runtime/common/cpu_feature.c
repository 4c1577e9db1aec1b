/*
 * Detects x86 features through CPUID, caches them in process-wide flags, and derives from them and
 * an environment variable whether the AVX2 paths are used. That decision is cached as well, so
 * changing the variable after the first call has no effect. Features that detection does not set,
 * such as the ARM ones, read as false.
 */
#include "runtime/common/cpu_feature.h"

#include <cpuid.h>
#include <stdint.h>
#include <stdlib.h>

static bool s_features[ZURO_CPU_FEATURE_COUNT];
static bool s_features_detected = false;

static uint64_t s_read_xcr0(void) {
    uint32_t eax = 0;
    uint32_t edx = 0;
    __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
    return ((uint64_t)edx << 32) | eax;
}

// Plain process-wide values: concurrent first calls compute the same flags.
static void s_detect_features(void) {
    unsigned int max_leaf = __get_cpuid_max(0, NULL);
    if (max_leaf == 0) {
        s_features_detected = true;
        return;
    }
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(1, eax, ebx, ecx, edx);
    uint32_t leaf1_ecx = ecx;
    s_features[ZURO_CPU_FEATURE_CLMUL] = (leaf1_ecx >> 1) & 1;
    s_features[ZURO_CPU_FEATURE_SSE_4_1] = (leaf1_ecx >> 19) & 1;
    s_features[ZURO_CPU_FEATURE_SSE_4_2] = (leaf1_ecx >> 20) & 1;
    bool avx_usable = false;
    bool avx512_usable = false;
    // This bit says that the system has enabled XSAVE; without it, xgetbv would fault.
    if ((leaf1_ecx >> 27) & 1) {
        uint64_t xcr0 = s_read_xcr0();
        // A vector feature counts only if the operating system saves its registers: bits 1 and 2
        // cover XMM and YMM, and 0xE6 adds the three AVX-512 state bits.
        avx_usable = (xcr0 & 0x6) == 0x6;
        avx512_usable = (xcr0 & 0xE6) == 0xE6;
    }
    if (max_leaf >= 7) {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        s_features[ZURO_CPU_FEATURE_BMI2] = (ebx >> 8) & 1;
        if (avx_usable && ((leaf1_ecx >> 28) & 1)) {
            s_features[ZURO_CPU_FEATURE_AVX2] = (ebx >> 5) & 1;
            s_features[ZURO_CPU_FEATURE_VPCLMULQDQ] = (ecx >> 10) & 1;
        }
        if (avx512_usable) {
            s_features[ZURO_CPU_FEATURE_AVX512] = (ebx >> 16) & 1;
        }
    }
    s_features_detected = true;
}

bool zuro_cpu_has_feature(enum zuro_cpu_feature_name feature_name) {
    if (!s_features_detected) {
        s_detect_features();
    }
    // The cast turns a negative value into a large one, so one test covers both ends.
    if ((unsigned)feature_name >= ZURO_CPU_FEATURE_COUNT) {
        return false;
    }
    return s_features[feature_name];
}

enum avx2_decision { AVX2_UNKNOWN = 0, AVX2_ON, AVX2_OFF };
static enum avx2_decision s_avx2_decision = AVX2_UNKNOWN;

bool zuro_common_avx2_decide(const char* setting, bool processor_has_avx2) {
    if (!setting) {
        return processor_has_avx2;
    }
    char* end = NULL;
    long value = strtol(setting, &end, 10);
    // The whole text has to be a number: "1" leaves the choice to the processor, while "1x" stops
    // at the x and turns AVX2 off.
    bool is_number = end != setting && *end == '\0';
    return processor_has_avx2 && is_number && value != 0;
}

bool zuro_common_avx2_enabled(void) {
    if (s_avx2_decision != AVX2_UNKNOWN) {
        return s_avx2_decision == AVX2_ON;
    }
    bool enabled = zuro_common_avx2_decide(getenv("ZURO_COMMON_AVX2"), zuro_cpu_has_feature(ZURO_CPU_FEATURE_AVX2));
    s_avx2_decision = enabled ? AVX2_ON : AVX2_OFF;
    return enabled;
}
