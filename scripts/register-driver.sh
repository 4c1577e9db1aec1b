#!/usr/bin/env bash
# Registers a built driver with unixODBC, with Setup= naming the same library so that the installer's
# SQLConfigDataSource (and odbcinst) reach the driver's ConfigDSN.
#
#   scripts/register-driver.sh [--name NAME] [--replace] LIBRARY
#
#   --name NAME  the name to register the driver under (default "Velarin Lumara ODBC Driver"); a name unixODBC
#                would not keep as it is (blanks at its ends, a "]", a line break, more than 985 bytes) is refused
#   --replace    point a registration of that name at LIBRARY even when it names another installation's library
#
# The entry goes into the odbcinst.ini that unixODBC uses. ODBCSYSINI and ODBCINSTINI are honoured, so a
# private folder can be used (the README's "Keeping the ODBC set-up in a private folder"). An entry of the
# same name is updated, not replaced: its Driver and Setup change, and every other key the user wrote there
# (LogLevel, LogPath, UseZuroLogger, the proxy keys, a Description of their own) stays. An entry of that name
# whose library is neither LIBRARY nor a build in this clone's build folder is another installation's (a
# vendor's package, say): it is left as it is, and the script says how to register this build beside it under
# another name, unless --replace asks for it to be pointed at LIBRARY. When that file is not writable by the
# current user, the change is made with sudo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$(dirname "$0")/script-usage.sh"
source "$(dirname "$0")/user-data-source.sh"

name="Velarin Lumara ODBC Driver"
replace=0
while [ $# -gt 0 ]; do
  case "$1" in
    --name) needs_value "$@"; name="$2"; shift 2 ;;
    --replace) replace=1; shift ;;
    -h|--help) script_usage; exit 0 ;;
    -*) refuse_arguments "unknown argument $1" ;;
    *) break ;;
  esac
done
[ $# -eq 1 ] || refuse_arguments "one driver library is needed"
refuse_unkept_driver_name "$name"
# -m: a build folder that does not exist yet is the same missing library, said the same way.
library=$(realpath -m -- "$1")
if [ ! -f "$library" ]; then
  echo "$0: no driver library at $library: build the driver first (bash scripts/build.sh build/release --release" \
    "builds build/release/src/liblumaraodbc.so; bash scripts/demo.sh builds and registers it)" >&2
  exit 1
fi
# unixODBC would take any file and fail only at the next connect ("Can't open lib"): a file that is no shared
# library exporting the driver's entry points is refused here, with the reason.
if [ "$(head -c 4 "$library" | od -An -c | tr -d ' ')" != '177ELF' ]; then
  echo "$0: $library is not a shared library (build the driver first: its library is src/liblumaraodbc.so in the build folder)" >&2
  exit 1
fi
# A file cut short (a copy that did not finish) or an ELF header with no library behind it: nm cannot read it.
if ! symbols=$(nm -D --defined-only "$library" 2>&1); then
  complaint=$(grep -m 1 '^nm: ' <<<"$symbols" || true)
  reason=${complaint#"nm: $library: "}
  echo "$0: $library is not a shared library that can be read (${reason:-nm cannot read its symbols}): build the driver again, or copy it whole" >&2
  exit 1
fi
exported=$(awk '{ print $NF }' <<<"$symbols")
for entry in SQLAllocHandle SQLDriverConnect SQLDriverConnectW ConfigDSN; do
  if ! grep -qx "$entry" <<<"$exported"; then
    echo "$0: $library is no ODBC driver of this project: it does not export $entry" >&2
    exit 1
  fi
done

previous=$(registered_library "$name")
[ "$replace" -eq 1 ] || refuse_another_installations_registration "$name" "$library" "$root"

# odbcinst rewrites a driver's whole section from the template, so the template carries the keys the
# section already has. (UsageCount is odbcinst's own.)
existing=$(odbcinst -q -d -n "$name" 2>/dev/null | tail -n +2 |
  grep -viE '^[[:space:]]*(Driver|Setup|UsageCount)[[:space:]]*=' || true)
template=$(mktemp)
trap 'rm -f "$template"' EXIT
{
  echo "[$name]"
  grep -qiE '^[[:space:]]*Description[[:space:]]*=' <<<"$existing" || echo "Description = $name"
  echo "Driver = $library"
  echo "Setup = $library"
  [ -z "$existing" ] || printf '%s\n' "$existing"
} >"$template"

ini_file=$(driver_registry_file)
if [ -w "$ini_file" ] || { [ ! -e "$ini_file" ] && [ -w "$(dirname "$ini_file")" ]; } || [ "$(id -u)" -eq 0 ]; then
  odbcinst -i -d -r -f "$template" >/dev/null
else
  sudo --preserve-env=ODBCSYSINI,ODBCINSTINI odbcinst -i -d -r -f "$template" >/dev/null
fi
echo "Registered \"$name\" in $ini_file: Driver and Setup = $library"
if [ -n "$previous" ] && [ "$(realpath -m -- "$previous")" != "$library" ]; then
  echo "It named $previous before: the data sources naming \"$name\" now use this library"
fi
# The keys of the user's, by name: not the Description this script writes itself.
kept=$(awk -v name="$name" -F= '
  { key = $1; value = substr($0, index($0, "=") + 1); gsub(/^[ \t]+|[ \t]+$/, "", key); gsub(/^[ \t]+|[ \t]+$/, "", value) }
  key == "" || (tolower(key) == "description" && value == name) { next }
  { print key }' <<<"$existing" | paste -sd ' ')
[ -z "$kept" ] || echo "Kept the section's other keys: $kept"
