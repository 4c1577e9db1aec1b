#pragma once

namespace Zuro::Version {

// The SDK's own version, as the user agent and the start-up log line report it.
const char* GetVersionString();
// The version of the common runtime library the SDK is built with.
const char* GetCrtVersionString();
// The compiler's name and version joined by "#", e.g. "GCC#12.2.0".
const char* GetCompilerVersionString();
// The language standard the build used, e.g. "C++20".
const char* GetLanguageStandardString();

}  // namespace Zuro::Version
