#!/usr/bin/env bash
# Installs what is needed, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and runs every
# test: the unit tests through ctest, then the end-to-end tests that drive the built driver through
# unixODBC as an application does. Any sanitizer report fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir="${LUMARA_BUILD_DIR:-$root/build/ci}"

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" "$build_dir" --sanitize

export ASAN_OPTIONS="abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

echo "== unit tests"
ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)"
node --test "$root/tests/service/test/"

if compgen -G "$root/tests/e2e/test_*.py" >/dev/null; then
  echo "== end-to-end tests"
  # The driver is built with the sanitizers; the client process must load their runtimes first. The
  # interpreter itself is not instrumented, so leaks are not tracked there.
  export LD_PRELOAD="$(g++ -print-file-name=libasan.so):$(g++ -print-file-name=libubsan.so)"
  export ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0"
  LUMARA_BUILD_DIR="$build_dir" /usr/bin/python3 -m pytest -q -p no:cacheprovider "$root/tests/e2e"
  unset LD_PRELOAD
fi
