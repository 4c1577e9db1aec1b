#!/usr/bin/env bash
# Builds fuzz targets (fuzz/*_fuzz.cpp) with clang's libFuzzer, AddressSanitizer and UBSan in a clang build of
# the project (build/fuzz), and runs one of them over its seed corpus:
#   bash fuzz/build.sh [target...]           build the named targets (default: those that build with clang)
#   bash fuzz/build.sh run <target> [secs]   build, then fuzz <target> for secs seconds (default 600)
# The ordinary build replays every target's corpus once under ctest (fuzz_<target>). A crash input is written
# to build/fuzz/; once it is fixed, keep it in fuzz/corpus/<target>/ as a test case.
#
# The SDK's generated model does not compile with clang yet (its shapes keep vectors of shapes declared after
# them), so query_reply_fuzz, storage_reply_fuzz and profile_file_fuzz, and the targets over the driver's own
# readers (page_reader_fuzz, stream_reader_fuzz, csv_reader_fuzz, sign_in_reply_fuzz), which link the driver
# and with it the SDK, run as replays only for now.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${root}/build/fuzz"
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
cmake -S "${root}" -B "${out}" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="${flags}" -DCMAKE_CXX_FLAGS="${flags}" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DLUMARA_FUZZ=ON -DLUMARA_BUILD_BENCH=OFF >/dev/null
build() {
  local target
  for target in "$@"; do
    cmake --build "${out}" --parallel "${FUZZ_JOBS:-3}" --target "${target}"
  done
}
if [[ "${1:-}" == "run" ]]; then
  target="${2:?run takes a target name}"
  build "${target}"
  corpus="${out}/corpus/${target}"
  mkdir -p "${corpus}"
  if [[ -d "${root}/fuzz/corpus/${target}" ]]; then cp -n "${root}/fuzz/corpus/${target}"/* "${corpus}/"; fi
  if [[ "${target}" == arrow_ipc_fuzz ]]; then cp -n "${root}"/arrow/testing/fixtures/*.arrows "${corpus}/"; fi
  cd "${out}"
  "./fuzz/${target}" -max_total_time="${3:-600}" -max_len=65536 -rss_limit_mb=2048 "${corpus}"
elif [[ $# -gt 0 ]]; then
  build "$@"
else
  build arrow_ipc_fuzz h1_decoder_fuzz h2_decoder_fuzz event_stream_fuzz login_cache_fuzz
fi
