#!/usr/bin/env bash
# Installs what is needed, builds the driver, registers it with unixODBC and makes a connection through
# isql, as an application would.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir="$root/build/release"
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" "$build_dir" --release

driver_name="Velarin Lumara ODBC Driver"
template=$(mktemp)
trap 'rm -f "$template"' EXIT
cat >"$template" <<INI
[$driver_name]
Description = ODBC driver for the Lumara interactive SQL query service
Driver = $build_dir/src/liblumaraodbc.so
INI
as_root odbcinst -i -d -r -f "$template" >/dev/null
echo "Registered \"$driver_name\" with unixODBC: $(odbcinst -q -d -n "$driver_name" | grep '^Driver')"

echo "Connecting through isql:"
echo "quit" | isql -v -k "DRIVER={$driver_name};AuthenticationType=IAM Credentials;ZuroRegion=us-east-1" || true
