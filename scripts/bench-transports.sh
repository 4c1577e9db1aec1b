#!/usr/bin/env bash
# Runs the transport benchmark (bench/transport_bench.cpp) as an application would: the built driver
# registered with unixODBC in a private folder, the local Lumara service started for the run with a key made
# for it, the connection string handed over in LUMARA_BENCH_CONNECTION. Arguments after the build folder go
# to the benchmark program (e.g. --benchmark_filter=Bound1000).
#
#   scripts/bench-transports.sh [BUILD_DIR] [BENCHMARK ARGUMENTS...]
#
# BUILD_DIR defaults to build/release (bash scripts/build.sh build/release --release).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/script-usage.sh"
for word in "$@"; do
  case "$word" in
    -h|--help) script_usage; exit 0 ;;
    --benchmark_*) ;;
    -*) refuse_arguments "unknown argument $word (the benchmark program's options are --benchmark_...)" ;;
  esac
done
build_dir=$(realpath "${1:-$root/build/release}")
shift || true
# LUMARA_BENCH_PROGRAM runs another benchmark of bench/ that reads LUMARA_BENCH_CONNECTION (catalog_bench, say).
# LUMARA_BENCH_WRAPPER runs it under a profiler (e.g. "perf record -g -o /tmp/transport.perf --").
bench="$build_dir/bench/${LUMARA_BENCH_PROGRAM:-transport_bench}"
library="$build_dir/src/liblumaraodbc.so"
source "$root/scripts/bench-service-session.sh"
bench_require_built "$bench" "$library"
bench_service_start "$library"

# No work group here: each transport names its own (the driver keeps the first of repeated keys).
export LUMARA_BENCH_CONNECTION="$bench_connection"
${LUMARA_BENCH_WRAPPER:-} "$bench" "$@"
