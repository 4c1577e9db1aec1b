#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/*_fuzz.cpp) with clang's libFuzzer, AddressSanitizer and UBSan in a clang build
# of the project (build/fuzz), and fuzzes one of them from its seed corpus with its format's dictionary:
#   bash fuzz/build.sh [target...]             build the named targets (default: every target)
#   bash fuzz/build.sh run <target> [secs]     build, then fuzz <target> for secs seconds (default 600)
#
# A campaign: `bash fuzz/build.sh run login_cache_fuzz 3600` (FUZZ_JOBS=<n> compiles on n cores, default 3;
# FUZZ_WORKERS=<n> fuzzes in n processes, each logging to build/fuzz/fuzz-<i>.log, default 1). New inputs that reach new code collect in
# build/fuzz/corpus/<target>/, seeded from fuzz/corpus/<target>/ (and the Arrow fixtures for arrow_ipc_fuzz).
# A crash, leak or sanitizer report stops the run and leaves its input in build/fuzz/ as crash-<hash> (or
# leak-, timeout-, oom-); replay it with `build/fuzz/fuzz/<target> <file>`. Once the fault is mended, keep the
# input in fuzz/corpus/<target>/ under a name that says what it holds: the ordinary build replays every
# target's corpus under ctest (fuzz_<target>), so the fault stays mended. Keep seeds small; the replay runs in
# every CI build. fuzz/CAMPAIGNS.md notes every campaign run: target, duration, executions, result.
#
# clang comes from Debian's clang-14 and libclang-rt-14-dev packages (CI does not need them).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${root}/build/fuzz"
source "${root}/scripts/script-usage.sh"
# Every word is checked before anything is configured or built.
known_target() {
  [[ "$1" == *_fuzz && -f "${root}/fuzz/$1.cpp" ]]
}
if [[ "${1:-}" == "run" ]]; then
  case "${2:-}" in
    -h|--help) script_usage; exit 0 ;;
  esac
  [[ $# -ge 2 && $# -le 3 ]] || refuse_arguments "run takes a target name and, if you like, a number of seconds"
  known_target "$2" || refuse_arguments "no fuzz target $2 (fuzz/*_fuzz.cpp names them)"
  [[ $# -lt 3 || "$3" =~ ^[1-9][0-9]*$ ]] || refuse_arguments "the seconds are a whole number above 0, not $3"
else
  for word in "$@"; do
    case "${word}" in
      -h|--help) script_usage; exit 0 ;;
    esac
    known_target "${word}" || refuse_arguments "no fuzz target ${word} (fuzz/*_fuzz.cpp names them)"
  done
fi
if ! command -v clang++ >/dev/null; then
  echo "clang++ not found: apt-get install -y clang-14 libclang-rt-14-dev" >&2
  exit 1
fi
flags="-fsanitize=fuzzer-no-link,address,undefined,float-cast-overflow -fno-sanitize-recover=all"
# The driver's shared libraries link the sanitizers' shared runtime: clang puts its static runtime in programs
# only, and the libraries allow no undefined symbol. (Nothing here loads them; a program that does preloads
# libclang_rt.asan-x86_64.so.)
cmake -S "${root}" -B "${out}" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="${flags}" -DCMAKE_CXX_FLAGS="${flags}" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined,float-cast-overflow" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined,float-cast-overflow -shared-libsan" \
  -DLUMARA_FUZZ=ON -DLUMARA_BUILD_BENCH=OFF >/dev/null

# The dictionary of the format a target reads.
dictionary() {
  case "$1" in
    arrow_ipc_fuzz) echo arrow ;;
    csv_reader_fuzz | result_object_fuzz) echo csv ;;
    h1_decoder_fuzz | http_transport_fuzz) echo http ;;
    h2_decoder_fuzz | event_stream_fuzz) echo binary_frames ;;
    storage_reply_fuzz | token_xml_fuzz | token_xml_libxml2_fuzz) echo xml ;;
    sign_in_reply_fuzz) echo sign_in ;;
    profile_file_fuzz) echo profile ;;
    connection_string_fuzz) echo connection_string ;;
    uri_fuzz | endpoint_rules_fuzz) echo url ;;
    sql_text_fuzz) echo sql ;;
    header_date_fuzz) echo date ;;
    ca_file_fuzz) echo pem ;;
    catalog_type_fuzz) echo catalog_type ;;
    socks5_reply_fuzz) echo socks5 ;;
    sigv4_fuzz) echo signing ;;
    *) echo json ;;
  esac
}

build() {
  cmake --build "${out}" --parallel "${FUZZ_JOBS:-3}" --target "$@"
}

if [[ "${1:-}" == "run" ]]; then
  target="$2"
  build "${target}"
  corpus="${out}/corpus/${target}"
  mkdir -p "${corpus}"
  if [[ -d "${root}/fuzz/corpus/${target}" ]]; then cp -n "${root}/fuzz/corpus/${target}"/* "${corpus}/"; fi
  if [[ "${target}" == arrow_ipc_fuzz ]]; then cp -n "${root}"/arrow/testing/fixtures/*.arrows "${corpus}/"; fi
  cd "${out}"
  workers=()
  if [[ "${FUZZ_WORKERS:-1}" -gt 1 ]]; then workers=(-jobs="${FUZZ_WORKERS}" -workers="${FUZZ_WORKERS}"); fi
  "./fuzz/${target}" -max_total_time="${3:-600}" -max_len=65536 -rss_limit_mb=2048 -timeout=30 \
    -dict="${root}/fuzz/dictionaries/$(dictionary "${target}").dict" "${workers[@]}" "${corpus}"
elif [[ $# -gt 0 ]]; then
  build "$@"
else
  mapfile -t targets < <(cd "${root}/fuzz" && ls -- *_fuzz.cpp | sed 's/\.cpp$//')
  build "${targets[@]}"
fi
