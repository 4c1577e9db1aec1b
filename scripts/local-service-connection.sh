#!/usr/bin/env bash
# Starts the local Lumara service (or finds it running), registers a new static key with it, points the
# data source "Lumara local service" at it and prints a connection string and the commands that use it
# from pyodbc and isql. The service keeps running: stop it with tests/service/stop.sh (add the same
# --state-dir when one was given). The key lives as long as the service; it is never written to a file.
#
#   scripts/local-service-connection.sh [--dsn NAME] [--replace] [--state-dir DIR] [--quiet]
#
#   --dsn NAME       the data source to write (a user data source; default "Lumara local service"); a name
#                    unixODBC would not keep as it is (blanks at its ends, a bracket, "=", a line break) or connect
#                    to (more than 32 bytes) is refused
#   --replace        replace that data source even when it is another driver's (without it, one of another
#                    driver, or of another installation of this one, is refused and left as it is)
#   --state-dir DIR  the folder to keep the service's own folder in (default: tests/service/start.sh's own);
#                    files of yours there stay, whatever their names
#   --quiet          print only the connection string
#
# Keys you added to the data source stay; a file of data sources that others may read is made yours alone, and
# that is said. The driver must be registered first (scripts/register-driver.sh, or scripts/demo.sh, which does it).
# ODBCSYSINI and ODBCINI are honoured, so everything can stay in a private folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$(dirname "$0")/script-usage.sh"
source "$(dirname "$0")/user-data-source.sh"
source "$root/tests/service/state-folder.sh"
driver_name="Velarin Lumara ODBC Driver"
dsn_name="Lumara local service"
state_args=()
quiet=0
replace=0
while [ $# -gt 0 ]; do
  case "$1" in
    --dsn) needs_value "$@"; dsn_name="$2"; shift 2 ;;
    --state-dir) needs_value "$@"; state_args=(--state-dir "$2"); shift 2 ;;
    --replace) replace=1; shift ;;
    --quiet) quiet=1; shift ;;
    -h|--help) script_usage; exit 0 ;;
    *) refuse_arguments "unknown argument $1" ;;
  esac
done

if ! odbcinst -q -d -n "$driver_name" 2>/dev/null | grep -qi '^Driver[[:space:]]*='; then
  echo "$0: the driver \"$driver_name\" is not registered with unixODBC ($(odbcinst -j | sed -n 's/^DRIVERS\.*: *//p'))." >&2
  echo "Build and register it with: bash scripts/demo.sh" >&2
  echo "or, for a driver you built: bash scripts/register-driver.sh <build folder>/src/liblumaraodbc.so" >&2
  exit 1
fi
refuse_unkept_data_source_name "$dsn_name"
[ "$replace" -eq 1 ] || refuse_another_drivers_data_source "$dsn_name" "$driver_name" \
  "Name another data source with --dsn NAME, or give --replace to replace it (its settings are lost)."
refuse_unwritable_user_data_sources

# A service this run starts is stopped again when the run fails after it (start.sh writes its record anew then;
# one it finds running, the user's, is left running).
template=$(mktemp)
before_start=$(mktemp)
trap 'rm -f "$template" "$before_start"' EXIT
service=$(bash "$root/tests/service/start.sh" "${state_args[@]}")
port=$(sed -n 's/^port=//p' <<<"$service")
ca=$(sed -n 's/^ca=//p' <<<"$service")
state_dir=$(sed -n 's/^state=//p' <<<"$service")
url="https://127.0.0.1:$port"
if [ "$(service_folder "$state_dir")/service.env" -nt "$before_start" ]; then
  trap 'status=$?; rm -f "$template" "$before_start"
    if [ "$status" -ne 0 ]; then
      bash "$root/tests/service/stop.sh" --state-dir "$state_dir" >&2 || true
      echo "$(basename "$0"): the local service this run started was stopped again" >&2
    fi' EXIT
fi

access_key="LOCAL$(openssl rand -hex 8 | tr 'a-f' 'A-F')"
secret_key=$(openssl rand -hex 20)
# The key goes to curl on its standard input: a command line is open to every local user in /proc.
printf '{"accessKeyId":"%s","secretKey":"%s"}' "$access_key" "$secret_key" |
  curl -sS --fail --cacert "$ca" -H 'content-type: application/json' --data-binary @- "$url/__control/credentials" \
    >/dev/null

# Where the service is goes into the data source; the key does not (odbcinst writes the file as it stands).
cat >"$template" <<INI
[$dsn_name]
Driver = $driver_name
Description = The local Lumara service (scripts/local-service-connection.sh)
ZuroRegion = us-east-1
Workgroup = primary
EndpointOverride = $url
StreamingEndpointOverride = $url
LedraEndpointOverride = $url
StrovaEndpointOverride = $url
TokaraEndpointOverride = $url
TrustedCerts = $ca
INI
write_user_data_source "$template"

connection_string="Driver={$driver_name};ZuroRegion=us-east-1;Workgroup=primary;EndpointOverride=$url;StreamingEndpointOverride=$url;LedraEndpointOverride=$url;StrovaEndpointOverride=$url;TokaraEndpointOverride=$url;TrustedCerts=$ca;UID=$access_key;PWD=$secret_key"
if [ "$quiet" -eq 1 ]; then
  printf '%s\n' "$connection_string"
  exit 0
fi
user_file=$(user_data_source_file)
# The stop and remove commands are printed to be pasted into a shell: a folder's name is quoted whole, a quote
# of its own included.
shell_quoted() {
  local quote="'" escaped="'\\''"
  printf "'%s'" "${1//$quote/$escaped}"
}
cat <<TEXT
The local Lumara service listens on $url (test CA $ca).
A key for it was registered: UID=$access_key PWD=$secret_key

Connection string:
  $connection_string

The commands below carry the key on their command lines, which every local user can read (in /proc) while
they run: on a machine you share, give the key from your program instead.

From pyodbc (Debian's python3-pyodbc, under /usr/bin/python3):
  /usr/bin/python3 -c 'import pyodbc; print(pyodbc.connect("$connection_string").cursor().execute("SELECT 1").fetchall())'

From isql, with the string or with the data source "$dsn_name" (in $user_file; it holds no key, so give it):
  isql -v -k '$connection_string'
  isql -v '$dsn_name' $access_key $secret_key

To use another work group or setting, change its value in the string: a key added at the end changes nothing,
since the first value of a key stands (Workgroup=duckdb-bucket or trino-bucket, in place of primary, reads
CSV result objects from the object store at StrovaEndpointOverride).

The service keeps running, with its state (the test CA and its key among it) in a folder of its own,
$state_dir/lumara-local-service.
Stop it with:  bash $(shell_quoted "$root/tests/service/stop.sh") --state-dir $(shell_quoted "$state_dir")
and remove what the scripts set up (files of yours in that folder stay) with:
  bash $(shell_quoted "$root/scripts/remove.sh") --state-dir $(shell_quoted "$state_dir")
Run this script again whenever the service has stopped: it starts it anew, points "$dsn_name" at the new
port and registers a new key. tests/service/start.sh with the same folder (or none) finds this service
running and prints its port again instead of starting another one, so a stop.sh then stops this one.
TEXT
