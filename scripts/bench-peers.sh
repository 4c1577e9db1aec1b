#!/usr/bin/env bash
# Our driver beside the drivers a user would compare it with, measured as users compare them: the same
# harness program (bench/odbc_harness) through unixODBC, a new process for every figure, pinned to one core,
# ours (Arrow stream, paged JSON, JSON lines, CSV result object) alternating with psqlODBC (a local
# PostgreSQL) and SQLite ODBC over the same 1,000,000 rows x 10 columns, for several rounds; prints the
# medians. Also the first row of SELECT 1 from the first ODBC call (trusting one CA file, and trusting the
# system bundle; beside a plain client sending our driver's requests), SQLTables over 1,000 tables and
# SQLColumns of one of them, and 10,000-row results. Then the cases of costs that grow with the answer: 10,000
# rows of one 64 KiB text cell each (with peak RSS), one bigint column of the 1,000,000 rows, and 1,000
# SELECT 1 on one connection beside a plain client sending our driver's requests for each.
#
#   scripts/bench-peers.sh [BUILD_DIR] [ROUNDS]
#
# LUMARA_BENCH_BASELINE names the build folder of an earlier driver (its src/liblumaraodbc.so): its Arrow and
# paged figures are measured in the same rounds, as "arrow-before" and "pages-before", so a change is shown
# before and after in one run. LUMARA_BENCH_SMALL_QUERIES sets the count of small queries (default 1000).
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
plain="$build_dir/bench/plain_first_row"
plain_small="$build_dir/bench/plain_small_queries"
baseline_library=${LUMARA_BENCH_BASELINE:+$(realpath "$LUMARA_BENCH_BASELINE")/src/liblumaraodbc.so}
small_queries=${LUMARA_BENCH_SMALL_QUERIES:-1000}
bench_require_built "$harness" "$plain" "$plain_small" "$library" $baseline_library

source "$root/scripts/bench-peers-session.sh"
bench_peer_drivers_install
bench_pin_cores

bench_cleanup_more() { bench_postgres_stop; }
log=${LUMARA_BENCH_LOG:-$(mktemp --suffix=.bench-peers.log)}
: >"$log"

echo "bench-peers: starting the local service, PostgreSQL and SQLite with the same rows" >&2
bench_service_start "$library" "${others[@]}"
bench_peer_drivers_register

bench_control catalog_service/wide-catalog '{"catalog":"wide_catalog","schema":"wide","tables":1000,"columns":20}'
ours="$bench_connection"
ours_system="$bench_connection_system_trust"
# Without TrustedCerts the driver trusts the system's bundle; the service's test CA is added to a copy of it
# (SSL_CERT_FILE), so the SELECT 1 run reads as many authorities as a user's connection would.
system_bundle="$work/system-bundle.pem"
cat /etc/ssl/certs/ca-certificates.crt "$ca" >"$system_bundle"

# PostgreSQL: a private cluster on 127.0.0.1, trusted local connections, the rows made by SQL.
bench_postgres_start "${others[@]}"
"${psql[@]}" -d bench <<'SQL'
CREATE TABLE million_rows AS
  SELECT r AS id, (r % 1000)::integer AS small_int, r * 3 AS big_int, (r / 7.0)::double precision AS ratio,
         (r % 100000 / 100.0)::numeric(12, 2) AS amount, ('name-' || (r % 5000))::varchar AS label,
         r % 2 = 0 AS even, DATE '2000-01-01' + (r % 9000)::integer AS day,
         TIMESTAMP '2020-01-01 00:00:00' + make_interval(secs => r) AS moment,
         lpad(to_hex((r * 2654435761) % 4294967296), 8, '0')::varchar AS code
  FROM generate_series(0::bigint, 999999) AS r;
CREATE SCHEMA wide;
DO $$
DECLARE
  types text[] := ARRAY['integer', 'varchar', 'double precision', 'date', 'numeric(12, 2)'];
  columns text := (SELECT string_agg(format('c_%s %s', lpad(c::text, 2, '0'), types[c % 5 + 1]), ', ')
                   FROM generate_series(0, 19) AS c);
BEGIN
  FOR t IN 0..999 LOOP
    EXECUTE format('CREATE TABLE wide.t_%s (%s)', lpad(t::text, 5, '0'), columns);
  END LOOP;
END $$;
VACUUM ANALYZE;
SQL

# SQLite: the same rows in one file, the 1,000 tables in another.
sqlite3 "$work/bench.sqlite" <<'SQL'
CREATE TABLE million_rows (id BIGINT, small_int INTEGER, big_int BIGINT, ratio DOUBLE, amount DECIMAL(12, 2),
                           label VARCHAR, even BOOLEAN, day DATE, moment TIMESTAMP, code VARCHAR(8));
WITH RECURSIVE r(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM r WHERE x < 999999)
INSERT INTO million_rows
  SELECT x, x % 1000, x * 3, x / 7.0, round((x % 100000) / 100.0, 2), 'name-' || (x % 5000), x % 2 = 0,
         date('2000-01-01', '+' || (x % 9000) || ' days'), datetime('2020-01-01', '+' || x || ' seconds'),
         printf('%08x', (x * 2654435761) % 4294967296)
  FROM r;
SQL
python3 - "$work/catalog.sqlite" <<'PY'
import sqlite3, sys
types = ['INTEGER', 'VARCHAR', 'DOUBLE', 'DATE', 'DECIMAL(12, 2)']
columns = ', '.join(f'c_{c:02d} {types[c % 5]}' for c in range(20))
with sqlite3.connect(sys.argv[1]) as db:
    for t in range(1000):
        db.execute(f'CREATE TABLE t_{t:05d} ({columns})')
PY
sqliteodbc="DRIVER={SQLite ODBC};Database=$work/bench.sqlite"

# Every figure is one new process: "name=... case=... round=... <the harness's figures>", and the service's
# CPU over the run.
run() {
  local name=$1 mode=$2
  shift 2
  local line before
  before=$(bench_service_cpu)
  if ! line=$("${pin[@]}" "$@" 2>"$work/stderr"); then
    echo "bench-peers: $name $mode failed: $(cat "$work/stderr")" >&2
    return 1
  fi
  echo "name=$name case=$mode round=$round $line service_cpu_s=$(awk -v a="$before" -v b="$(bench_service_cpu)" 'BEGIN { printf "%.3f", b - a }')" >>"$log"
}

declare -A drivers=(
  [arrow]="$ours;${bench_transport_settings[arrow]}"
  [pages]="$ours;${bench_transport_settings[pages]}"
  [jsonl]="$ours;${bench_transport_settings[jsonl]}"
  [csv]="$ours;${bench_transport_settings[csv]}"
  [psqlodbc]="$psqlodbc"
  [sqliteodbc]="$sqliteodbc"
)
base_order=(arrow psqlodbc pages sqliteodbc jsonl csv)
if [ -n "$baseline_library" ]; then
  bash "$root/scripts/register-driver.sh" --name "$driver_name before" "$baseline_library" >/dev/null
  ours_before="DRIVER={$driver_name before};${ours#*;}"
  drivers[arrow-before]="$ours_before;${bench_transport_settings[arrow]}"
  drivers[pages-before]="$ours_before;${bench_transport_settings[pages]}"
  base_order=(arrow arrow-before psqlodbc pages pages-before sqliteodbc jsonl csv)
fi
# Each driver runs after the same neighbour as its earlier self every other round: a run pays for what the
# service still does after the run before it.
round_order() {
  local name
  for name in "${base_order[@]}"; do
    if ((round % 2 == 0)) && [[ -n "${drivers[$name-before]:-}" ]]; then
      echo "$name-before"
    elif ((round % 2 == 0)) && [[ $name == *-before ]]; then
      echo "${name%-before}"
    else
      echo "$name"
    fi
  done
}

# The same rows in each engine's own SQL: 10,000 rows of one text cell of 65,536 characters.
wide_cells_duckdb="SELECT range AS id, repeat('x', 65536) AS cell FROM range(10000)"
wide_cells_postgresql="SELECT r AS id, repeat('x', 65536) AS cell FROM generate_series(0, 9999) AS r"
wide_cells_sqlite="WITH RECURSIVE r(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM r WHERE x < 9999)
  SELECT x AS id, replace(hex(zeroblob(32768)), '0', 'x') AS cell FROM r"
wide_cells_query() {
  case "$1" in
    psqlodbc) echo "$wide_cells_postgresql" ;;
    sqliteodbc) echo "$wide_cells_sqlite" ;;
    *) echo "$wide_cells_duckdb" ;;
  esac
}

# The cases of costs that grow with the answer, one round of them.
answer_size_cases() {
  local name
  for name in "${order[@]}"; do
    run "$name" bound-64k "$harness" bound "${drivers[$name]}" "$(wide_cells_query "$name")"
  done
  for name in "${order[@]}"; do
    run "$name" bound-bigint "$harness" bound "${drivers[$name]}" "SELECT id FROM million_rows"
  done
  for name in arrow ${baseline_library:+arrow-before} psqlodbc sqliteodbc; do
    run "$name" small-queries "$harness" small-queries "${drivers[$name]}" "$small_queries"
  done
  LUMARA_BENCH_CONNECTION="${drivers[arrow]}" run plain small-queries "$plain_small" "$small_queries"
}

for ((round = 1; round <= rounds; round++)); do
  echo "bench-peers: round $round of $rounds" >&2
  mapfile -t order < <(round_order)
  for mode in bound getdata rows; do
    for name in "${order[@]}"; do
      run "$name" "$mode" "$harness" "$mode" "${drivers[$name]}" "SELECT * FROM million_rows"
    done
  done
  for mode in bound getdata; do
    for name in "${order[@]}"; do
      run "$name" "$mode-10k" "$harness" "$mode" "${drivers[$name]}" "SELECT * FROM million_rows LIMIT 10000"
    done
  done
  run ours first-row "$harness" first-row "$ours"
  SSL_CERT_FILE="$system_bundle" run ours-system first-row "$harness" first-row "$ours_system"
  LUMARA_BENCH_CONNECTION="$ours" run plain first-row "$plain"
  run psqlodbc first-row "$harness" first-row "$psqlodbc"
  run sqliteodbc first-row "$harness" first-row "$sqliteodbc"
  run ours catalog "$harness" catalog "$ours" wide_catalog wide t_00500
  run psqlodbc catalog "$harness" catalog "$psqlodbc" - wide t_00500
  run sqliteodbc catalog "$harness" catalog "DRIVER={SQLite ODBC};Database=$work/catalog.sqlite" - - t_00500
  answer_size_cases
done

echo "bench-peers: every run's line is in $log" >&2
python3 "$root/scripts/bench-peers-table.py" "$log"
