#pragma once

// A disagreement between two readers, or a broken promise of one, is a finding: the target stops where the
// fuzzer sees it (and the replay under ctest fails on the kept input), instead of reporting and going on.
inline void Require(bool holds) {
    if (!holds) __builtin_trap();
}
