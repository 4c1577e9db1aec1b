#!/usr/bin/env bash
# Stops the local Lumara service that start.sh started (the one its env file names).
#
#   tests/service/stop.sh [--env-file FILE] [--state-dir DIR]
set -euo pipefail
state_dir="${XDG_RUNTIME_DIR:-${TMPDIR:-/tmp}}/lumara-service-$(id -u)"
env_file=""
while [ $# -gt 0 ]; do
  case "$1" in
    --env-file) env_file="$2"; shift 2 ;;
    --state-dir) state_dir="$2"; shift 2 ;;
    *) echo "stop.sh: unknown argument $1" >&2; exit 2 ;;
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
