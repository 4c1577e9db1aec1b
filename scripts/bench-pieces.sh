#!/usr/bin/env bash
# One long value read in pieces, as pyodbc reads it: a cell of 1, 2 or 4 MiB of non-ASCII text ("é€🚀"
# repeated) read through SQLGetData in pieces of 4096 bytes, as SQL_C_WCHAR (and, for the 4 MiB cell, as
# SQL_C_CHAR and SQL_C_BINARY), by the same harness program (bench/odbc_harness pieces) through unixODBC, a
# new process for every figure, pinned to one core: ours on each result transport alternating with psqlODBC
# (a local PostgreSQL) and SQLite ODBC computing the same value, for several rounds; prints the medians of
# the pieces' CPU and wall time.
#
#   scripts/bench-pieces.sh [BUILD_DIR] [ROUNDS]
#
# BUILD_DIR defaults to build/release (bash scripts/build.sh build/release --release); ROUNDS to 3. Installs
# PostgreSQL, psqlODBC and SQLite ODBC (Debian packages) when missing: benchmarks only, CI never runs this.
# Every line the harness printed is kept in the file named by LUMARA_BENCH_LOG (default: a temporary file
# whose name is printed).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/script-usage.sh"
source "$root/scripts/bench-service-session.sh"
bench_harness_arguments "$@"
bench_require_built "$harness" "$library"
source "$root/scripts/bench-peers-session.sh"
bench_peer_drivers_install
bench_pin_cores

bench_cleanup_more() { bench_postgres_stop; }
log=${LUMARA_BENCH_LOG:-$(mktemp --suffix=.bench-pieces.log)}
: >"$log"

echo "bench-pieces: starting the local service and PostgreSQL" >&2
bench_service_start "$library" "${others[@]}"
bench_peer_drivers_register
bench_postgres_start "${others[@]}"
sqliteodbc="DRIVER={SQLite ODBC};Database=$work/empty.sqlite"

# "é€🚀" is 9 bytes of UTF-8 (4 UTF-16 units); the engines behind the service and PostgreSQL repeat it, SQLite
# replaces each "00" of a hexadecimal zero blob with it.
declare -A drivers=(
  [arrow]="$bench_connection;${bench_transport_settings[arrow]}"
  [pages]="$bench_connection;${bench_transport_settings[pages]}"
  [jsonl]="$bench_connection;${bench_transport_settings[jsonl]}"
  [csv]="$bench_connection;${bench_transport_settings[csv]}"
  [psqlodbc]="$psqlodbc"
  [sqliteodbc]="$sqliteodbc"
)
query() {
  local name=$1 mib=$2 count=$(($2 * 1048576 / 9))
  if [ "$name" = sqliteodbc ]; then
    echo "SELECT replace(hex(zeroblob($count)), '00', 'é€🚀') AS text"
  else
    echo "SELECT repeat('é€🚀', $count) AS text"
  fi
}

run() {
  local name=$1 case=$2 mib=$3 ctype=$4 line
  if ! line=$("${pin[@]}" "$harness" pieces "${drivers[$name]}" "$(query "$name" "$mib")" "$ctype" \
              2>"$work/stderr"); then
    echo "bench-pieces: $name $case failed: $(cat "$work/stderr")" >&2
    return 1
  fi
  echo "name=$name case=$case round=$round $line" >>"$log"
}

order=(arrow psqlodbc pages sqliteodbc jsonl csv)
for ((round = 1; round <= rounds; round++)); do
  echo "bench-pieces: round $round of $rounds" >&2
  for mib in 1 2 4; do
    for name in "${order[@]}"; do run "$name" "wchar-$mib" "$mib" wchar; done
  done
  for ctype in char binary; do
    for name in "${order[@]}"; do run "$name" "$ctype-4" 4 "$ctype"; done
  done
done

echo "bench-pieces: every run's line is in $log" >&2
python3 "$root/scripts/bench-pieces-table.py" "$log"
