#!/usr/bin/env bash
# Stops the local Lumara service that start.sh started (the one its env file names).
#
#   tests/service/stop.sh [--env-file FILE] [--state-dir DIR]
set -euo pipefail
source "$(dirname "$0")/../../scripts/script-usage.sh"
state_dir="${XDG_RUNTIME_DIR:-${TMPDIR:-/tmp}}/lumara-service-$(id -u)"
env_file=""
while [ $# -gt 0 ]; do
  case "$1" in
    --env-file) needs_value "$@"; env_file="$2"; shift 2 ;;
    --state-dir) needs_value "$@"; state_dir="$2"; shift 2 ;;
    -h|--help) script_usage; exit 0 ;;
    *) refuse_arguments "unknown argument $1" ;;
  esac
done
env_file="${env_file:-$state_dir/service.env}"
[ -f "$env_file" ] || { echo "stop.sh: no service recorded in $env_file" >&2; exit 0; }
pid=$(sed -n 's/^pid=//p' "$env_file")
if [ -n "$pid" ] && grep -qs "src/server.mjs" "/proc/$pid/cmdline"; then
  kill -TERM "$pid"
  for _ in $(seq 1 50); do
    grep -qs "src/server.mjs" "/proc/$pid/cmdline" || break
    sleep 0.1
  done
fi
rm -f "$env_file"
