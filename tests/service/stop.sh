#!/usr/bin/env bash
# Stops the local Lumara service that start.sh started (the one its env file names), whatever it is running:
# SIGTERM (the service interrupts the statements it runs and ends), then SIGKILL when it has not ended within
# 5 seconds. Says what it did; exits 1 when the service is still running after both. Once it has ended, the
# object stores it could not remove when killed go from its state folder (the one the env file names).
#
#   tests/service/stop.sh [--env-file FILE] [--state-dir DIR]
set -euo pipefail
source "$(dirname "$0")/../../scripts/script-usage.sh"
source "$(dirname "$0")/state-folder.sh"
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
# The file names a process to kill: only a file this user alone could have written is believed, in a folder
# where no one else could have put it (a sticky folder such as /tmp keeps each user's files their own).
writable_by_others() {
  [ -n "$(find "$1" -maxdepth 0 \( -perm -g+w -o -perm -o+w \) ! -perm -1000 -print 2>/dev/null)" ]
}
env_folder=$(dirname "$env_file")
if [ -L "$env_file" ] || [ ! -O "$env_file" ] || writable_by_others "$env_file" || writable_by_others "$env_folder"; then
  echo "stop.sh: $env_file could have been written by another user (its owner or mode, or its folder's, let" \
    "others change it); it is not trusted to name a process to stop" >&2
  exit 1
fi
pid=$(sed -n 's/^pid=//p' "$env_file")
recorded_state=$(sed -n 's/^state=//p' "$env_file")
# The service has ended: its env file goes, and the object stores a kill left in its folder.
forget_service() {
  rm -f "$env_file"
  [ -z "$recorded_state" ] || remove_object_stores "$recorded_state"
}

# A process that has ended (or a zombie waiting for its parent) has no command line left. Read by the shell
# itself: on a loaded machine every program started costs time out of the grace period.
running() {
  local words=()
  [ -n "$pid" ] && mapfile -d '' words 2>/dev/null <"/proc/$pid/cmdline" && [[ "${words[*]}" == *src/server.mjs* ]]
}
# Waits up to 5 seconds (of the clock, however slowly the machine runs) for the service to end; answers
# whether it did.
ended_within_grace() {
  local deadline=$((SECONDS + 5))
  while [ "$SECONDS" -le "$deadline" ]; do
    running || return 0
    sleep 0.1
  done
  ! running
}

if ! running; then
  echo "stop.sh: the service recorded in $env_file (pid ${pid:-none}) was not running"
  forget_service
  exit 0
fi
kill -TERM "$pid" 2>/dev/null || true
if ! ended_within_grace; then
  echo "stop.sh: the service (pid $pid) did not end within 5 seconds of SIGTERM; sending SIGKILL" >&2
  kill -KILL "$pid" 2>/dev/null || true
  if ! ended_within_grace; then
    echo "stop.sh: the service (pid $pid) is still running; it was not stopped" >&2
    exit 1
  fi
fi
forget_service
echo "stop.sh: stopped the local service (pid $pid)"
