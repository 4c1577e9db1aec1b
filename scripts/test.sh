#!/usr/bin/env bash
# Installs what is needed, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and runs every
# test: the unit tests through ctest, then the end-to-end tests that drive the built driver through
# unixODBC as an application does. Any sanitizer report fails the run. (The benchmark programs are built by
# the benchmark scripts, not here.)
#
#   bash scripts/test.sh
#
# LUMARA_BUILD_DIR names the build folder (default build/ci).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$(dirname "$0")/script-usage.sh"
plain_arguments 0 0 "$@"
build_dir="${LUMARA_BUILD_DIR:-$root/build/ci}"

bash "$root/scripts/install-deps.sh"
# A warning fails the run: the build stays warning-free. (The compiler cache replays a cached unit's
# warnings, so a fresh clone sees every one.)
build_log=$(mktemp)
trap 'rm -f "$build_log"' EXIT
bash "$root/scripts/build.sh" "$build_dir" --sanitize --one-off --no-bench 2>&1 | tee "$build_log"
if grep -q "warning:" "$build_log"; then
  echo "== the build printed warnings (above)" >&2
  exit 1
fi

# handle_sigill: undefined behaviour traps in this build (scripts/build.sh --one-off); the report names its
# stack and line.
export ASAN_OPTIONS="abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1:handle_sigill=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# The suites run side by side, the unit tests and the local service's own tests in the background while
# the end-to-end tests run: each suite spends part of its time waiting (on a peer, a time-out, a process
# ending), and one after the other they left a two-core machine idle for a fifth of the time. The background
# suites' output is held in files and printed, whole, once the end-to-end tests are over.
# Each background suite runs in a process group of its own (job control), so that a run ended early (a failed
# step, Ctrl-C) ends it, with every program it started, instead of leaving it running.
suite_logs=$(mktemp -d)
background_groups=()
end_background_suites() {
  local group
  for group in "${background_groups[@]}"; do kill -- "-$group" 2>/dev/null || true; done
  rm -f "$build_log"
  rm -rf "$suite_logs"
}
trap end_background_suites EXIT
set -m

# Memory bounds the workers too: a unit-test program or an end-to-end worker (the pytest process, its driver
# children, its local service, all under the sanitizer runtimes) each hold up to some 750 MB, and beside each
# other, as many as the cores allow would take more than a machine of fifteen cores and 24 GB has.
unit_jobs=$(nproc)
end_to_end_workers=$(( $(nproc) * 2 ))
available_mb=$(awk '/^MemAvailable:/ { print int($2 / 1024) }' /proc/meminfo)
most_workers=$(( (available_mb - unit_jobs * 750) / 750 ))
[ "$most_workers" -ge 2 ] || most_workers=2
[ "$end_to_end_workers" -le "$most_workers" ] || end_to_end_workers=$most_workers

unit_tests() {
  # One test program per core: the end-to-end tests fill the time they spend waiting on their peers.
  ctest --test-dir "$build_dir" --output-on-failure --parallel "$unit_jobs"
}
unit_tests >"$suite_logs/unit" 2>&1 &
unit_pid=$!
background_groups+=("$unit_pid")

service_tests() {
  # Node's runner leaves a core free by default: on a two-core machine it would run one test file at a time. A
  # test that hangs fails after ten minutes (Node.js 20.11 and later have a per-test limit; for an older one,
  # the whole run has a limit).
  if node --test-timeout=1 -e "" 2>/dev/null; then
    node --test --test-concurrency="$(nproc)" --test-timeout=600000 "$root/tests/service/test/"
  else
    timeout 1800 node --test --test-concurrency="$(nproc)" "$root/tests/service/test/"
  fi
}
service_tests >"$suite_logs/service" 2>&1 &
service_pid=$!
background_groups+=("$service_pid")

# The build above compiles the test sources in groups, where one file's includes serve its neighbours, and leaves
# the benchmark programs out: each of those files must compile on its own too, as every other build compiles it. It
# is sanitized too: the sources that read differently without the sanitizers must compile cleanly without them.
# The check runs at the lowest priority beside the tests, on the time they spend waiting: in front of them it
# added five minutes to a two-core run, and the tests' own time-outs do not feel a niced compiler.
compile_alone() {
  nice -n 19 /usr/bin/python3 "$root/scripts/check-compile-alone.py" "$build_dir"
}
compile_alone >"$suite_logs/compile-alone" 2>&1 &
compile_alone_pid=$!
background_groups+=("$compile_alone_pid")
set +m

end_to_end_status=0
if compgen -G "$root/tests/e2e/test_*.py" >/dev/null; then
  echo "== end-to-end tests, $end_to_end_workers workers (the unit tests, the local service's tests and the compile-alone check run beside them)"
  # The driver is built with the sanitizers; the client process must load their runtimes first. The
  # interpreter itself is not instrumented, so leaks are not tracked there. (A subshell: the other suites'
  # programs keep their own environment.)
  # Two workers per core, each with its own local service: a test spends more than half its time waiting on a
  # sign-in page, a time-out or a peer, so one worker per core and one more kept two cores busy only two thirds
  # of the time. A test file stays on one worker (some share a fixed port or a file-wide fixture).
  (
    export LD_PRELOAD="$(g++ -print-file-name=libasan.so):$(g++ -print-file-name=libubsan.so)"
    export ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0"
    LUMARA_BUILD_DIR="$build_dir" exec /usr/bin/python3 -m pytest -q -p no:cacheprovider \
      -n "$end_to_end_workers" --dist loadfile "$root/tests/e2e"
  ) || end_to_end_status=$?
fi

unit_status=0
wait "$unit_pid" || unit_status=$?
service_status=0
wait "$service_pid" || service_status=$?
compile_alone_status=0
wait "$compile_alone_pid" || compile_alone_status=$?
background_groups=()
echo "== unit tests"
cat "$suite_logs/unit"
echo "== the local service's tests"
cat "$suite_logs/service"
echo "== each source the build compiles only in a group, or not at all, compiled on its own"
cat "$suite_logs/compile-alone"

failed=()
[ "$unit_status" -eq 0 ] || failed+=("the unit tests (exit $unit_status)")
[ "$service_status" -eq 0 ] || failed+=("the local service's tests (exit $service_status)")
[ "$end_to_end_status" -eq 0 ] || failed+=("the end-to-end tests (exit $end_to_end_status)")
[ "$compile_alone_status" -eq 0 ] || failed+=("the compile-alone check (exit $compile_alone_status)")
if [ "${#failed[@]}" -gt 0 ]; then
  echo "== failed: ${failed[*]}" >&2
  exit 1
fi
