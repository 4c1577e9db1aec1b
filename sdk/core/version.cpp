/*
 * Supplies version and build texts as constants settled at compile time, so the getters return
 * pointers that stay valid for the whole run and are not to be freed.
 */
#include "sdk/core/version.h"

// Two steps, so the compiler's version macros are expanded before they are turned into text.
#define ZURO_VERSION_TEXT(x) #x
#define ZURO_VERSION_NUMBER(x) ZURO_VERSION_TEXT(x)

namespace Zuro::Version {
namespace {

#if defined(__clang__)
// Clang is tested first because it defines __GNUC__ as well and would otherwise be reported as
// GCC.
constexpr char kCompiler[] = "Clang#" ZURO_VERSION_NUMBER(__clang_major__) "." ZURO_VERSION_NUMBER(
    __clang_minor__) "." ZURO_VERSION_NUMBER(__clang_patchlevel__);
#elif defined(__GNUC__)
constexpr char kCompiler[] = "GCC#" ZURO_VERSION_NUMBER(__GNUC__) "." ZURO_VERSION_NUMBER(
    __GNUC_MINOR__) "." ZURO_VERSION_NUMBER(__GNUC_PATCHLEVEL__);
#else
constexpr char kCompiler[] = "UnknownCompiler";
#endif

#if __cplusplus >= 202302L
// Newest first: a C++23 value also satisfies the C++20 comparison.
constexpr char kLanguageStandard[] = "C++23";
#elif __cplusplus >= 202002L
constexpr char kLanguageStandard[] = "C++20";
#else
constexpr char kLanguageStandard[] = "C++17";
#endif

}  // namespace

#undef ZURO_VERSION_NUMBER
#undef ZURO_VERSION_TEXT

const char* GetVersionString() {
    // InitAPI's version check and the InitApiOptions defaults repeat these numbers, so they have
    // to change together.
    return "1.11.938";
}

const char* GetCrtVersionString() {
    return "0.44.6";
}

const char* GetCompilerVersionString() {
    return kCompiler;
}

const char* GetLanguageStandardString() {
    return kLanguageStandard;
}

}  // namespace Zuro::Version
