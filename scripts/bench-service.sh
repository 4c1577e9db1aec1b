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
build_dir=$(realpath "${1:-$root/build/release}")
rounds=${2:-3}
harness="$build_dir/bench/odbc_harness"
library="$build_dir/src/liblumaraodbc.so"
for file in "$harness" "$library"; do
  [ -f "$file" ] || { echo "bench-service: $file is not built" >&2; exit 1; }
done

cores=$(nproc)
core=${LUMARA_BENCH_CORE:-$((cores - 1))}
other_cores=${LUMARA_BENCH_OTHER_CORES:-$(seq 0 $((cores - 1)) | grep -vx "$core" | paste -sd,)}

work=$(mktemp -d)
env_file="$work/service.env"
trap 'bash "$root/tests/service/stop.sh" --env-file "$env_file" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
export ODBCSYSINI="$work" ODBCINSTINI=odbcinst.ini ODBCINI="$work/odbc.ini"
driver_name="Velarin Lumara ODBC Driver"
bash "$root/scripts/register-driver.sh" --name "$driver_name" "$library" >/dev/null

service=$(taskset -c "$other_cores" bash "$root/tests/service/start.sh" --state-dir "$work/service" --env-file "$env_file")
port=$(sed -n 's/^port=//p' <<<"$service")
ca=$(sed -n 's/^ca=//p' <<<"$service")
service_pid=$(sed -n 's/^pid=//p' "$env_file")
url="https://127.0.0.1:$port"
access_key="BENCH$(openssl rand -hex 8 | tr 'a-f' 'A-F')"
secret_key=$(openssl rand -hex 20)
curl -sS --fail --cacert "$ca" -H 'content-type: application/json' \
  -d "{\"accessKeyId\":\"$access_key\",\"secretKey\":\"$secret_key\"}" "$url/__control/credentials" >/dev/null
connection="DRIVER={$driver_name};ZuroRegion=us-east-1;EndpointOverride=$url;StreamingEndpointOverride=$url;StrovaEndpointOverride=$url;TrustedCerts=$ca;UID=$access_key;PWD=$secret_key"

ticks=$(getconf CLK_TCK)
service_cpu() {
  awk -v ticks="$ticks" '{ sub(/^.*\) /, ""); printf "%.3f", ($12 + $13) / ticks }' "/proc/$service_pid/stat"
}

declare -A transports=(
  [arrow]="Workgroup=duckdb;ResultFetcher=GetQueryResultStream"
  [pages]="Workgroup=duckdb;ResultFetcher=GetQueryResults"
  [jsonl]="Workgroup=trino;ResultFetcher=GetQueryResultsStream"
  [csv]="Workgroup=duckdb-bucket;ResultFetcher=Strova"
)
order=(arrow pages jsonl csv)
log="$work/runs"
for ((round = 1; round <= rounds; round++)); do
  for name in "${order[@]}"; do
    before=$(service_cpu)
    line=$(taskset -c "$core" "$harness" bound "$connection;${transports[$name]}" "SELECT * FROM million_rows")
    after=$(service_cpu)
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
