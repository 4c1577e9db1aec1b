#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/*_fuzz.cpp) with clang's libFuzzer, AddressSanitizer and UBSan, and runs one
# of them over its seed corpus:
#   bash fuzz/build.sh                       build every target (build/fuzz/fuzz/<target>)
#   bash fuzz/build.sh run <target> [secs]   build, then fuzz <target> for secs seconds (default 600)
# The ordinary build replays each target's corpus once under ctest (fuzz_<target>). A crash input is written
# to build/fuzz/; once it is fixed, keep it in fuzz/corpus/<target>/ as a test case.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${root}/build/fuzz"
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
cmake -S "${root}" -B "${out}" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="${flags}" -DCMAKE_CXX_FLAGS="${flags}" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DLUMARA_FUZZ=ON -DLUMARA_BUILD_BENCH=OFF >/dev/null
targets=$(cd "${root}/fuzz" && ls ./*_fuzz.cpp | sed 's|^\./||; s|\.cpp$||')
# shellcheck disable=SC2086
cmake --build "${out}" --parallel "${FUZZ_JOBS:-3}" $(printf -- '--target %s ' ${targets})
if [[ "${1:-}" == "run" ]]; then
  target="${2:?run takes a target name}"
  corpus="${out}/corpus/${target}"
  mkdir -p "${corpus}"
  [[ -d "${root}/fuzz/corpus/${target}" ]] && cp -n "${root}/fuzz/corpus/${target}"/* "${corpus}/"
  [[ "${target}" == arrow_ipc_fuzz ]] && cp -n "${root}"/arrow/testing/fixtures/*.arrows "${corpus}/"
  cd "${out}"
  "./fuzz/${target}" -max_total_time="${3:-600}" -max_len=65536 -rss_limit_mb=2048 "${corpus}"
fi
