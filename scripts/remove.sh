#!/usr/bin/env bash
# Removes what the project's scripts set up on this machine, as the README's "Removing it" describes: stops
# the local services of the demo and of scripts/local-service-connection.sh and deletes their folders (the
# test CA's and the server's keys among them), unregisters from unixODBC every data source of the driver
# (user and system, named by the driver's name or by the path of its library) and the driver itself, and
# deletes the build folder, the local service's npm packages (tests/service/node_modules), the driver's token
# caches (~/.lumara-odbc) and the compiler cache that scripts/build.sh set up (~/.ccache, unless CCACHE_DIR
# names another). The Debian packages stay. ODBCSYSINI and ODBCINI are honoured, as by the other scripts.
#
#   bash scripts/remove.sh [--state-dir DIR]...
#
#   --state-dir DIR  also stop the service of that folder (one given to local-service-connection.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/script-usage.sh"
driver_name="Velarin Lumara ODBC Driver"
runtime="${XDG_RUNTIME_DIR:-${TMPDIR:-/tmp}}"
# The folders start.sh, demo.sh and local-service-connection.sh keep a service's state in.
state_dirs=("$runtime/lumara-service-$(id -u)" "$runtime/lumara-demo-$(id -u)")
[ -z "${ODBCSYSINI:-}" ] || state_dirs+=("$ODBCSYSINI/lumara-demo-service")
while [ $# -gt 0 ]; do
  case "$1" in
    --state-dir) needs_value "$@"; state_dirs+=("$2"); shift 2 ;;
    -h|--help) script_usage; exit 0 ;;
    *) refuse_arguments "unknown argument $1" ;;
  esac
done
# The home folder holds caches to delete: found before anything is changed, so that a run never stops half way.
home=${HOME:-}
[ -n "$home" ] || home=$(getent passwd "$(id -u)" | cut -d: -f6)
if [ -z "$home" ] || [ ! -d "$home" ]; then
  echo "remove: this user's home folder is not known (HOME is empty and the password database names none);" \
    "set HOME and run it again" >&2
  exit 1
fi

echo "== Stopping the local services and deleting their folders"
for state_dir in "${state_dirs[@]}"; do
  if [ -f "$state_dir/service.env" ]; then
    bash "$root/tests/service/stop.sh" --state-dir "$state_dir"
  fi
  # Only a folder of this user's own: another user's is not ours to delete.
  if [ -d "$state_dir" ] && [ ! -L "$state_dir" ] && [ -O "$state_dir" ]; then
    rm -rf "$state_dir"
    echo "deleted $state_dir"
  fi
done

echo "== Unregistering the data sources of \"$driver_name\" and the driver"
# Data sources by name, user ones (-h) and system ones (-l), with the driver they name.
for scope in -h -l; do
  while IFS= read -r name; do
    name=${name#[}
    name=${name%]}
    [ -n "$name" ] || continue
    # A data source names the driver by its registered name or by the path of its library.
    if odbcinst -q -s "$scope" -n "$name" 2>/dev/null |
      grep -qiE "^driver[[:space:]]*=[[:space:]]*(${driver_name}|(.*/)?liblumaraodbc\.so)[[:space:]]*\$"; then
      odbcinst -u -s "$scope" -n "$name" >/dev/null
      echo "removed the data source \"$name\""
    fi
  done < <(odbcinst -q -s "$scope" 2>/dev/null || true)
done
# odbcinst counts registrations: each -u takes one away, and the entry goes with the last.
was_registered=0
for _ in $(seq 1 100); do
  odbcinst -q -d -n "$driver_name" >/dev/null 2>&1 || break
  odbcinst -u -d -n "$driver_name" >/dev/null
  was_registered=1
done
if odbcinst -q -d -n "$driver_name" >/dev/null 2>&1; then
  echo "remove: the driver \"$driver_name\" is still registered ($(odbcinst -j | sed -n 's/^DRIVERS\.*: *//p'))" >&2
  exit 1
fi
if [ "$was_registered" -eq 1 ]; then
  echo "unregistered the driver \"$driver_name\""
else
  echo "the driver \"$driver_name\" was not registered"
fi

echo "== Deleting the build, the local service's npm packages, the token caches and the compiler cache"
caches=("$home/.lumara-odbc")
[ -n "${CCACHE_DIR:-}" ] || caches+=("$home/.ccache")
for path in "$root/build" "$root/tests/service/node_modules" "${caches[@]}"; do
  if [ -e "$path" ]; then
    rm -rf "$path"
    echo "deleted $path"
  fi
done
echo "Done. The Debian packages that scripts/install-deps.sh installed stay (scripts/packages.txt lists them)."
