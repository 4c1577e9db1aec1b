#!/usr/bin/env bash
# Configures and builds the project.
#   scripts/build.sh <build-dir> [--sanitize] [--release] [--one-off] [--no-bench] [--target <target>]...
#
# --one-off is for builds made once, such as CI's: test sources of each folder are compiled together in
# small groups and each target parses its common headers once from a precompiled header (less than half
# the CPU time), but a change to one test file recompiles its whole group and a forgotten include goes
# unnoticed; with --sanitize, undefined behaviour traps instead of printing its message, and test code has
# AddressSanitizer only (see CMakeLists.txt). --no-bench leaves the benchmark programs out.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$(dirname "$0")/script-usage.sh"
case "${1:-}" in
  -h|--help) script_usage; exit 0 ;;
  ""|-*) refuse_arguments "the first argument is the build folder" ;;
esac
build_dir=$1
shift
sanitize=OFF
build_type=RelWithDebInfo
one_off=OFF
bench=ON
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --sanitize) sanitize=ON ;;
    --release) build_type=Release ;;
    --one-off) one_off=ON ;;
    --no-bench) bench=OFF ;;
    --target) needs_value "$@"; targets+=(--target "$2"); shift ;;
    -h|--help) script_usage; exit 0 ;;
    *) refuse_arguments "unknown argument $1" ;;
  esac
  shift
done

# A clone in another folder hits the same compiler cache. Its size is the user's to set (in ccache.conf, shared
# with their other projects; ccache's own default is 5 GB): a size given here would shrink a larger cache and
# evict their other projects' objects.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true CCACHE_DIR="${CCACHE_DIR:-$HOME/.ccache}"
# Files touched within the same second as a compile, or carrying __DATE__, still hit the cache, and so do
# sources compiled with a precompiled header.
export CCACHE_SLOPPINESS=time_macros,include_file_mtime,include_file_ctime,pch_defines

cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" -DLUMARA_SANITIZE="$sanitize" \
  -DLUMARA_TEST_UNITY="$one_off" -DLUMARA_PCH="$one_off" -DLUMARA_SANITIZE_LEAN="$one_off" \
  -DLUMARA_BUILD_BENCH="$bench" >/dev/null
# LUMARA_BUILD_JOBS caps the compile jobs on a machine shared with others.
cmake --build "$build_dir" --parallel "${LUMARA_BUILD_JOBS:-$(nproc)}" "${targets[@]}"
