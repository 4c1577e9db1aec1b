#!/usr/bin/env bash
# Stops the local Lumara service that start.sh started (the one its record, the env file, names), whatever it
# is running: SIGTERM (the service interrupts the statements it runs and ends), then SIGKILL when it has not
# ended within 5 seconds. Says what it did; exits 1 when the service is still running after both. Once it has
# ended, its record goes, and the object stores it could not remove when killed go from its folder. Only the
# process the record names is signalled (its id and its start time), and only a record start.sh wrote, that
# no other user could have changed, is read or deleted: any other file stays as it is (exit 1).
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
if [ -z "$env_file" ] && why=$(unkeepable_state_folder_name "$state_dir"); then
  echo "stop.sh: $why" >&2
  exit 1
fi
# A path on which another user could swap an entry is not followed to a record: they would choose what is stopped.
if why=$(path_others_can_change "${env_file:-$state_dir}"); then
  echo "stop.sh: $why" >&2
  exit 1
fi
# Both named by their absolute paths: a relative one would name another folder from another working folder.
state_dir=$(absolute_folder "$state_dir")
[ -z "$env_file" ] || env_file=$(absolute_folder "$env_file")
# The records to act on: the one given, or that of the state folder's service and one in the state folder
# itself, which start.sh wrote there before the service's files had a folder of their own (or which an
# --env-file put there). A link, or a file of this user's that is no record, is the user's own: no concern here.
records=()
if [ -n "$env_file" ]; then
  if [ -e "$env_file" ] || [ -L "$env_file" ]; then records+=("$env_file"); fi
else
  env_file="$(service_folder "$state_dir")/service.env"
  if [ -e "$env_file" ] || [ -L "$env_file" ]; then records+=("$env_file"); fi
  beside=$state_dir/service.env
  if [ -f "$beside" ] && [ ! -L "$beside" ] && { [ ! -O "$beside" ] || read_service_record "$beside"; }; then
    records+=("$beside")
  fi
fi
if [ "${#records[@]}" -eq 0 ]; then
  echo "stop.sh: no service recorded in $env_file" >&2
  exit 0
fi

# Waits up to 5 seconds (of the clock, however slowly the machine runs) for the service to end; answers
# whether it did.
ended_within_grace() {
  local deadline=$((SECONDS + 5))
  while [ "$SECONDS" -le "$deadline" ]; do
    recorded_service_running || return 0
    sleep 0.1
  done
  ! recorded_service_running
}

# Stops the service that the record $1 names and deletes the record; answers whether it has ended.
stop_recorded_service() {
  local record=$1 pid
  # The record names a process to kill: only a file this user alone could have written is believed, in a
  # folder where no one else could have put it.
  if [ -L "$record" ] || [ ! -f "$record" ]; then
    echo "stop.sh: $record is not a record of tests/service/start.sh (start.sh writes no link and no folder): it is" \
      "left as it is" >&2
    return 1
  fi
  if [ ! -O "$record" ] || writable_by_others "$record" || entry_others_can_swap "$record" >/dev/null; then
    echo "stop.sh: $record could have been written by another user (its owner or mode, or that of a folder above" \
      "it, let others change it); it is not trusted to name a process to stop" >&2
    return 1
  fi
  if ! read_service_record "$record"; then
    echo "stop.sh: $record is not a record of tests/service/start.sh (it lacks start.sh's lines, or holds others):" \
      "it is left as it is" >&2
    return 1
  fi
  pid=$record_pid
  if ! recorded_service_running; then
    echo "stop.sh: the service recorded in $record (pid $pid) was not running"
    forget_service "$record"
    return 0
  fi
  kill -TERM "$pid" 2>/dev/null || true
  if ! ended_within_grace; then
    echo "stop.sh: the service (pid $pid) did not end within 5 seconds of SIGTERM; sending SIGKILL" >&2
    kill -KILL "$pid" 2>/dev/null || true
    if ! ended_within_grace; then
      echo "stop.sh: the service (pid $pid) is still running; it was not stopped" >&2
      return 1
    fi
  fi
  forget_service "$record"
  echo "stop.sh: stopped the local service (pid $pid)"
}
# The service of the record last read has ended: its record goes, and the object stores a kill left in its folder.
forget_service() {
  rm -f -- "$1"
  # A state folder the record names relative to where start.sh once ran is not known from here.
  if [[ "$record_state" != /* ]] || entry_others_can_swap "$record_state" >/dev/null; then
    return 0
  elif [ "$record_layout" = old ]; then
    remove_object_stores "$record_state"
  elif is_service_folder "$(service_folder "$record_state")"; then
    remove_object_stores "$(service_folder "$record_state")"
  fi
}

status=0
for record in "${records[@]}"; do
  stop_recorded_service "$record" || status=1
done
exit "$status"
