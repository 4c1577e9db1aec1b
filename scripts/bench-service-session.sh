# Sourced by the benchmark scripts: a private unixODBC configuration with the built driver registered, the
# local Lumara service started for the run with a key made for it, and everything removed again on exit.
#
#   bench_service_start LIBRARY [COMMAND PREFIX...]    e.g. bench_service_start "$library" taskset -c 4-6
#
# Sets work (the run's folder), env_file, url, ca, service_pid, driver_name, bench_connection (the connection
# string trusting the service's CA file, without a work group or result transport: callers append those, from
# bench_transport_settings) and bench_connection_system_trust (the same without TrustedCerts, so the driver
# trusts the system's bundle). A script that has more to undo defines bench_cleanup_more.
bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
driver_name="Velarin Lumara ODBC Driver"

# The command line of a script that runs bench/odbc_harness, [BUILD_DIR] [ROUNDS] (-h and --help answered,
# anything else refused): sets build_dir (default build/release), rounds (default 3), harness and library.
bench_harness_arguments() {
  plain_arguments 0 2 "$@"
  build_dir=$(realpath "${1:-$bench_root/build/release}")
  rounds=${2:-3}
  harness="$build_dir/bench/odbc_harness"
  library="$build_dir/src/liblumaraodbc.so"
}

# Ends the run when one of the files was not built.
bench_require_built() {
  local file
  for file in "$@"; do
    [ -f "$file" ] || { echo "$(basename "$0" .sh): $file is not built" >&2; exit 1; }
  done
}

# The four result transports, each on the work group the local service gives the rows in its form.
declare -A bench_transport_settings=(
  [arrow]="Workgroup=duckdb;ResultFetcher=GetQueryResultStream"
  [pages]="Workgroup=duckdb;ResultFetcher=GetQueryResults"
  [jsonl]="Workgroup=trino;ResultFetcher=GetQueryResultsStream"
  [csv]="Workgroup=duckdb-bucket;ResultFetcher=Strova"
)

bench_cleanup() {
  if declare -F bench_cleanup_more >/dev/null; then bench_cleanup_more || true; fi
  bash "$bench_root/tests/service/stop.sh" --env-file "$env_file" >/dev/null 2>&1 || true
  rm -rf "$work"
}

bench_service_start() {
  local library=$1 service
  shift
  work=$(mktemp -d)
  env_file="$work/service.env"
  trap bench_cleanup EXIT
  export ODBCSYSINI="$work" ODBCINSTINI=odbcinst.ini ODBCINI="$work/odbc.ini"
  bash "$bench_root/scripts/register-driver.sh" --name "$driver_name" "$library" >/dev/null
  service=$("$@" bash "$bench_root/tests/service/start.sh" --state-dir "$work/service" --env-file "$env_file")
  url="https://127.0.0.1:$(sed -n 's/^port=//p' <<<"$service")"
  ca=$(sed -n 's/^ca=//p' <<<"$service")
  service_pid=$(sed -n 's/^pid=//p' "$env_file")
  local access_key secret_key
  access_key="BENCH$(openssl rand -hex 8 | tr 'a-f' 'A-F')"
  secret_key=$(openssl rand -hex 20)
  bench_control credentials "{\"accessKeyId\":\"$access_key\",\"secretKey\":\"$secret_key\"}"
  # The sample data is made before anything is measured (the service makes it for the first query otherwise).
  bench_control sample-data "{}"
  bench_connection_system_trust="DRIVER={$driver_name};ZuroRegion=us-east-1;EndpointOverride=$url;StreamingEndpointOverride=$url;StrovaEndpointOverride=$url;LedraEndpointOverride=$url;UID=$access_key;PWD=$secret_key"
  bench_connection="$bench_connection_system_trust;TrustedCerts=$ca"
}

# Posts a JSON body to one of the local service's control endpoints.
bench_control() {
  curl -sS --fail --cacert "$ca" -H 'content-type: application/json' -d "$2" "$url/__control/$1" >/dev/null
}

# CPU seconds the local service's process has spent so far (user and system, every thread).
bench_service_cpu() {
  awk -v ticks="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%.3f", ($12 + $13) / ticks }' \
    "/proc/$service_pid/stat"
}
