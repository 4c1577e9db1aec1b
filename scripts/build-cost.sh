#!/usr/bin/env bash
# Measures what the sanitized (CI) configuration costs from cold: builds it in a fresh folder with the
# compiler cache off, then runs the unit tests, and prints the CPU seconds (user + system) of each and
# the translation units that took longest. A measurement, not a test: nothing here is timed by CI.
#
#   scripts/build-cost.sh [build-dir] [--jobs N]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$root/build/cost}
jobs=$(nproc)
if [ "${2:-}" = "--jobs" ]; then jobs=${3:?--jobs takes a number}; fi

rm -rf "$build_dir"
export CCACHE_DISABLE=1
TIMEFORMAT='%U %S %R'

cpu_seconds() {  # runs "$@", prints "user+sys wall" of it and everything it started
  local times
  { times=$( { time "$@" >/dev/null 2>&1; } 2>&1 ); } || { echo "failed: $*" >&2; return 1; }
  awk '{ printf "%.0f %.0f\n", $1 + $2, $3 }' <<<"$times"
}

cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMARA_SANITIZE=ON >/dev/null
read -r build_cpu build_wall < <(cpu_seconds cmake --build "$build_dir" --parallel "$jobs")

export ASAN_OPTIONS="abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
read -r test_cpu test_wall < <(cpu_seconds ctest --test-dir "$build_dir" --parallel "$jobs")

echo "build: ${build_cpu} CPU-seconds (${build_wall} s on ${jobs} jobs)"
echo "unit tests: ${test_cpu} CPU-seconds (${test_wall} s on ${jobs} jobs)"
echo "slowest translation units (seconds, wall, while sharing the machine with the others):"
awk -F'\t' '!/^#/ && $4 ~ /\.o$/ { printf "%6.1f %s\n", ($2 - $1) / 1000, $4 }' "$build_dir/.ninja_log" |
  sort -rn | head -n 10
