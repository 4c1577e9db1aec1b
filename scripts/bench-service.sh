#!/usr/bin/env bash
# The local service's own cost per transport: `SELECT * FROM million_rows` fetched through the driver
# (bench/odbc_harness in bound rowsets of 1000) over the Arrow stream, paged JSON, JSON lines and the CSV
# result object, each run a new process; prints, per transport, the medians over the rounds of the service
# process's CPU seconds during the run (user and system, every thread) and the wall time from SQLExecDirect
# to the first row.
#
#   scripts/bench-service.sh [BUILD_DIR] [ROUNDS]
#
# BUILD_DIR defaults to build/release (bash scripts/build.sh build/release --release); ROUNDS to 3. The
# harness runs on core LUMARA_BENCH_CORE (default: the last), the service on LUMARA_BENCH_OTHER_CORES
# (default: the others), e.g. LUMARA_BENCH_CORE=7 LUMARA_BENCH_OTHER_CORES=4-6 on a shared machine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/script-usage.sh"
source "$root/scripts/bench-service-session.sh"
bench_harness_arguments "$@"
bench_require_built "$harness" "$library"

cores=$(nproc)
core=${LUMARA_BENCH_CORE:-$((cores - 1))}
other_cores=${LUMARA_BENCH_OTHER_CORES:-$(seq 0 $((cores - 1)) | grep -vx "$core" | paste -sd,)}

bench_service_start "$library" taskset -c "$other_cores"

order=(arrow pages jsonl csv)
log="$work/runs"
for ((round = 1; round <= rounds; round++)); do
  for name in "${order[@]}"; do
    before=$(bench_service_cpu)
    line=$(taskset -c "$core" "$harness" bound "$bench_connection;${bench_transport_settings[$name]}" "SELECT * FROM million_rows")
    after=$(bench_service_cpu)
    first_row=$(sed -n 's/.*first_row_ms=\([0-9.]*\).*/\1/p' <<<"$line")
    rows=$(sed -n 's/.*rows=\([0-9]*\).*/\1/p' <<<"$line")
    echo "$name $(awk -v a="$before" -v b="$after" 'BEGIN { printf "%.3f", b - a }') $first_row $rows" >>"$log"
    echo "bench-service: round $round $name $(tail -1 "$log" | cut -d' ' -f2-)" >&2
  done
done

median() {
  sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
printf '%-8s %16s %18s %10s\n' transport service_cpu_s first_row_ms rows
for name in "${order[@]}"; do
  printf '%-8s %16s %18s %10s\n' "$name" \
    "$(awk -v n="$name" '$1 == n { print $2 }' "$log" | median)" \
    "$(awk -v n="$name" '$1 == n { print $3 }' "$log" | median)" \
    "$(awk -v n="$name" '$1 == n { print $4 }' "$log" | sort -u | paste -sd/)"
done
