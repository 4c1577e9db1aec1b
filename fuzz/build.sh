#!/usr/bin/env bash
# Builds the Arrow IPC reader's fuzz target with clang's libFuzzer, AddressSanitizer and UBSan, and runs it
# over the stream fixtures as seed corpus:
#   bash fuzz/build.sh            build only (build/fuzz/arrow_ipc_fuzz)
#   bash fuzz/build.sh run 600    build, then fuzz for 600 seconds
# A crash input is written to build/fuzz/; keep it as a test case once it is fixed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${root}/build/fuzz"
mkdir -p "${out}/generated/arrow/format" "${out}/corpus"
flatc --cpp --scoped-enums -o "${out}/generated/arrow/format" \
  "${root}/arrow/format/Schema.fbs" "${root}/arrow/format/Message.fbs"
sources=$(find "${root}/arrow" -name '*.cpp' ! -name '*_test.cpp' ! -path '*/testing/*')
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"${root}" -I"${out}/generated" ${sources} "${root}/fuzz/arrow_ipc_fuzz.cpp" \
  -lzstd -o "${out}/arrow_ipc_fuzz"
cp "${root}"/arrow/testing/fixtures/*.arrows "${out}/corpus/"
if [[ "${1:-}" == "run" ]]; then
  cd "${out}"
  ./arrow_ipc_fuzz -max_total_time="${2:-600}" -max_len=65536 -rss_limit_mb=2048 corpus
fi
