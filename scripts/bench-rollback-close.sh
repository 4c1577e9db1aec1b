#!/usr/bin/env bash
# What a binding that rolls back before it disconnects costs per connection: bench/odbc_harness's
# rollback-close run (connect, SELECT 1, SQLEndTran(SQL_ROLLBACK), and a close only when the rollback
# succeeded, as such a binding does) through unixODBC against the local Lumara service, COUNT cycles in one
# process; prints the resident set's growth per cycle. A rollback refused leaves every connection open.
#
#   scripts/bench-rollback-close.sh [BUILD_DIR] [COUNT]
#
# BUILD_DIR defaults to build/release (bash scripts/build.sh build/release --release); COUNT to 300.
# LUMARA_BENCH_BASELINE names the build folder of an earlier driver, measured in the same run as "before".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/script-usage.sh"
source "$root/scripts/bench-service-session.sh"
plain_arguments 0 2 "$@"
build_dir=$(realpath "${1:-$root/build/release}")
count=${2:-300}
harness="$build_dir/bench/odbc_harness"
library="$build_dir/src/liblumaraodbc.so"
baseline_library=${LUMARA_BENCH_BASELINE:+$(realpath "$LUMARA_BENCH_BASELINE")/src/liblumaraodbc.so}
bench_require_built "$harness" "$library" $baseline_library
bench_service_start "$library"

settings="Workgroup=duckdb;ResultFetcher=GetQueryResultStream"
if [ -n "$baseline_library" ]; then
  cat >>"$work/odbcinst.ini" <<INI

[Lumara before]
Driver=$baseline_library
INI
  echo "before: $("$harness" rollback-close "${bench_connection/DRIVER=\{$driver_name\}/DRIVER=\{Lumara before\}};$settings" "$count")"
fi
echo "now:    $("$harness" rollback-close "$bench_connection;$settings" "$count")"
