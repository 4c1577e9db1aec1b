#!/usr/bin/env bash
# Starts the local Lumara service in the background on 127.0.0.1 and prints where it is:
#   port=<n>
#   ca=<file of the test CA that signed its certificate>
#   state=<its folder: what --state-dir names, for stop.sh and scripts/remove.sh>
# All three (and pid=, url=) go to the env file, which stop.sh reads. When the service of that env
# file is already running, its lines are printed again and nothing new starts.
#
#   tests/service/start.sh [--env-file FILE] [--state-dir DIR] [--port N]
#
# LUMARA_SERVICE_NODE_ARGS adds options to node's command line, e.g. "--cpu-prof --cpu-prof-dir=DIR" to
# profile the service (node refuses those in NODE_OPTIONS); the profile is written as the service stops.
set -euo pipefail
source "$(dirname "$0")/../../scripts/script-usage.sh"
source "$(dirname "$0")/state-folder.sh"
here=$(cd "$(dirname "$0")" && pwd)
state_dir="${XDG_RUNTIME_DIR:-${TMPDIR:-/tmp}}/lumara-service-$(id -u)"
env_file=""
port=0
while [ $# -gt 0 ]; do
  case "$1" in
    --env-file) needs_value "$@"; env_file="$2"; shift 2 ;;
    --state-dir) needs_value "$@"; state_dir="$2"; shift 2 ;;
    --port) needs_value "$@"; port="$2"; shift 2 ;;
    -h|--help) script_usage; exit 0 ;;
    *) refuse_arguments "unknown argument $1" ;;
  esac
done
env_file="${env_file:-$state_dir/service.env}"
case "$port" in
  ""|*[!0-9]*) refuse_arguments "the port is a number from 0 to 65535, not $port" ;;
esac
[ "$port" -le 65535 ] || refuse_arguments "the port is a number from 0 to 65535, not $port"

# A private folder: it holds the CA key.
mkdir -p -m 700 "$state_dir"
if [ -L "$state_dir" ] || [ ! -O "$state_dir" ]; then
  echo "start.sh: $state_dir is not a folder of this user" >&2
  exit 1
fi

running_pid() {
  [ -f "$env_file" ] || return 1
  local pid
  pid=$(sed -n 's/^pid=//p' "$env_file")
  [ -n "$pid" ] && grep -qs "src/server.mjs" "/proc/$pid/cmdline" && echo "$pid"
}
if running_pid >/dev/null; then
  grep -E '^(port|ca)=' "$env_file"
  printf 'state=%s\n' "$state_dir"
  exit 0
fi

if [ ! -d "$here/node_modules/@duckdb/node-api" ]; then
  (cd "$here" && npm ci --no-audit --no-fund --update-notifier=false --loglevel=error) >&2
fi
# The object stores of a service of this folder that was killed: the one started now makes its own there.
remove_object_stores "$state_dir"

out="$state_dir/service.out"
log="$state_dir/service.log"
# Result pages and streams are large buffers, each used once: glibc maps every such block afresh and gives
# it back when the garbage collector frees it, and the page faults of those fresh mappings cost the service
# about as much CPU as writing the bytes. Taken from and left in the heap, freed blocks serve the next ones.
# --expose-gc: the service collects the results it dropped at once (see query_executions.mjs).
MALLOC_MMAP_THRESHOLD_=33554432 MALLOC_TRIM_THRESHOLD_=1073741824 MALLOC_TOP_PAD_=67108864 \
  LUMARA_OBJECT_STORE_DIR="$state_dir" setsid node --expose-gc ${LUMARA_SERVICE_NODE_ARGS:-} "$here/src/server.mjs" --detach --state-dir "$state_dir/tls" --port "$port" </dev/null >"$out" 2>"$log" &
pid=$!
for _ in $(seq 1 600); do
  if grep -q '^ca=' "$out" 2>/dev/null; then break; fi
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "start.sh: the service did not start:" >&2
    cat "$log" >&2
    exit 1
  fi
  sleep 0.1
done
if ! grep -q '^ca=' "$out"; then
  echo "start.sh: the service did not report its port within 60 seconds" >&2
  kill "$pid"
  exit 1
fi
service_port=$(head -n 1 "$out")
ca=$(sed -n 's/^ca=//p' "$out" | head -n 1)
umask 077
printf 'port=%s\nca=%s\nstate=%s\npid=%s\nurl=https://127.0.0.1:%s\n' "$service_port" "$ca" "$state_dir" "$pid" \
  "$service_port" >"$env_file"
printf 'port=%s\nca=%s\nstate=%s\n' "$service_port" "$ca" "$state_dir"
