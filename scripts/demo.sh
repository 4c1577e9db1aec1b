#!/usr/bin/env bash
# The first command to run: installs what is needed, builds the driver, registers it with unixODBC together
# with a data source for the local Lumara service, starts that service and runs a few queries through isql,
# printing their rows. The service stops again when the script ends.
#
#   bash scripts/demo.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$(dirname "$0")/script-usage.sh"
source "$(dirname "$0")/user-data-source.sh"
plain_arguments 0 0 "$@"
build_dir="$root/build/release"
driver_name="Velarin Lumara ODBC Driver"
dsn_name="Lumara local service"

echo "== Installing what is needed (scripts/packages.txt)"
bash "$root/scripts/install-deps.sh"
# odbcinst comes with the packages: a data source of that name that is another driver's is refused before the
# build, since the demo would replace it.
refuse_another_drivers_data_source "$dsn_name" "$driver_name" \
  "Rename it in that file (or remove it: odbcinst -u -s -h -n \"$dsn_name\"), then run the demo again." \
  "$build_dir/src/liblumaraodbc.so"
refuse_unwritable_user_data_sources
# The driver's name registered for another installation's library is not replaced: found before the build too.
refuse_another_installations_registration "$driver_name" "$build_dir/src/liblumaraodbc.so" "$root"

echo "== Building the driver (release build in $build_dir)"
mkdir -p "$build_dir"
build_log="$build_dir/demo-build.log"
# The log is made anew: whatever stands at its name (a link to a file of the user's, say) is removed, not
# written through.
rm -f -- "$build_log"
(set -C && : >"$build_log")
# Progress from the first step on (scripts/summarise-build.sh); the whole output stays in a file.
echo "  configuring with cmake, then compiling (a first build takes minutes on two cores)"
if ! bash "$root/scripts/build.sh" "$build_dir" --release --target lumaraodbc 2>&1 |
  bash "$root/scripts/summarise-build.sh" "$build_log"; then
  echo "demo: the build failed (errors above; the whole output: $build_log)" >&2
  exit 1
fi
library="$build_dir/src/liblumaraodbc.so"

echo "== Registering the driver"
bash "$root/scripts/register-driver.sh" --name "$driver_name" "$library"
odbcinst -q -d -n "$driver_name" | grep '^Driver'

echo "== Starting the local Lumara service"
# With the ODBC set-up in a private folder, the service's state (its test CA among it) goes there too.
if [ -n "${ODBCSYSINI:-}" ]; then
  state_dir="$ODBCSYSINI/lumara-demo-service"
else
  state_dir="${XDG_RUNTIME_DIR:-${TMPDIR:-/tmp}}/lumara-demo-$(id -u)"
fi
service=$(bash "$root/tests/service/start.sh" --state-dir "$state_dir")
port=$(sed -n 's/^port=//p' <<<"$service")
ca=$(sed -n 's/^ca=//p' <<<"$service")
trap 'bash "$root/tests/service/stop.sh" --state-dir "$state_dir" >/dev/null 2>&1 || true' EXIT
url="https://127.0.0.1:$port"
echo "listening on $url (test CA $ca)"

# A key made for this run only: the service forgets it when it stops. It goes to curl on its standard input, since
# a command line is open to every local user in /proc.
access_key="DEMO$(openssl rand -hex 8 | tr 'a-f' 'A-F')"
secret_key=$(openssl rand -hex 20)
printf '{"accessKeyId":"%s","secretKey":"%s"}' "$access_key" "$secret_key" |
  curl -sS --fail --cacert "$ca" -H 'content-type: application/json' --data-binary @- "$url/__control/credentials" \
    >/dev/null

echo "== Registering the data source \"$dsn_name\" (user DSN)"
data_source="[$dsn_name]
Driver = $driver_name
Description = The local Lumara service started by scripts/demo.sh
ZuroRegion = us-east-1
Workgroup = primary
EndpointOverride = $url
StreamingEndpointOverride = $url
LedraEndpointOverride = $url
StrovaEndpointOverride = $url
TokaraEndpointOverride = $url
TrustedCerts = $ca"
template=$(mktemp)
printf '%s\n' "$data_source" >"$template"
write_user_data_source "$template"
rm -f "$template"
echo "written to $(user_data_source_file)"

# The queries read the key from a copy of the data source in a folder of this run's own (the user's odbc.ini
# keeps no key, and a command line is open to every local user), which goes when the script ends. PWD is
# stored Base64-encoded, as a data source keeps it.
key_folder=$(mktemp -d)
trap 'rm -rf -- "$key_folder"; bash "$root/tests/service/stop.sh" --state-dir "$state_dir" >/dev/null 2>&1 || true' EXIT
(
  umask 077
  printf '%s\nUID = %s\nPWD = %s\n' "$data_source" "$access_key" "$(printf '%s' "$secret_key" | base64 -w 0)" \
    >"$key_folder/odbc.ini"
)

# isql pads every column to its display size (255 characters for a text column whose length the engine does not
# know); -m32 keeps the tables readable, and every value these queries return is shorter. Each query is shown
# before its rows.
run_queries() {
  local title=$1 settings=$2 query output
  shift 2
  echo
  echo "== $title"
  for query in "$@"; do
    echo
    echo "SQL> $query"
    output=$(printf '%s\n' "$query" | ODBCINI="$key_folder/odbc.ini" isql -v -b -m32 -k "DSN=$dsn_name;$settings" 2>&1) ||
      true
    echo "$output"
    if grep -q '^\[ISQL\]ERROR\|^\[[0-9A-Z]\{5\}\]' <<<"$output"; then
      echo "demo: the query above failed" >&2
      exit 1
    fi
  done
}

run_queries "DuckDB engine (work group primary)" "" \
  "SELECT id, name, birth_date, height_m FROM people ORDER BY id" \
  "SELECT c.name, o.order_id, o.amount, o.ordered_at FROM sales.orders o JOIN sales.customers c USING (customer_id) ORDER BY o.order_id" \
  "SELECT count(*) AS row_count, sum(amount) AS total FROM million_rows"
run_queries "Trino-like engine (work group trino), results stream" "Workgroup=trino;ResultFetcher=GetQueryResultsStream" \
  "SELECT name, total FROM sales.order_totals ORDER BY name" \
  "SELECT id, label, day FROM million_rows WHERE id < 5 ORDER BY id"

echo
echo "The driver is registered as \"$driver_name\" and the data source as \"$dsn_name\"."
echo "The local service stops now, and with it the key used above. The data source stays in"
echo "$(user_data_source_file) and points at $url, where nothing will answer."
echo "To use it from your own program, start the service again with a key of its own:"
echo "  bash scripts/local-service-connection.sh"
echo "It points \"$dsn_name\" at the new port and prints a connection string and the pyodbc and isql"
echo "commands (the data source holds no key: give UID and PWD as printed). Remove the data source with:"
echo "  odbcinst -u -s -h -n \"$dsn_name\""
