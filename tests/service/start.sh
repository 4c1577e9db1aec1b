#!/usr/bin/env bash
# Starts the local Lumara service in the background on 127.0.0.1 and prints where it is:
#   port=<n>
#   ca=<file of the test CA that signed its certificate>
#   state=<its folder: what --state-dir names, as a whole path, for stop.sh and scripts/remove.sh>
# What the service makes (its test CA and keys, output, log and object stores) goes into a folder of its own
# inside the state folder, lumara-local-service, which start.sh makes and marks: the state folder may hold
# the user's own files, whatever their names. All three lines, with the service's process id and start time,
# go to start.sh's record (the env file, service.env in that folder by default), which stop.sh reads. When
# the service of that record is already running, its lines are printed again and nothing new starts. A
# state folder or an env file's folder that other users can change, or that lies inside a folder they can
# change, is refused, and so is an env file that start.sh did not write or that records the running service
# of another state folder.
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
given_env_file=""
port=0
while [ $# -gt 0 ]; do
  case "$1" in
    --env-file) needs_value "$@"; given_env_file="$2"; shift 2 ;;
    --state-dir) needs_value "$@"; state_dir="$2"; shift 2 ;;
    --port) needs_value "$@"; port="$2"; shift 2 ;;
    -h|--help) script_usage; exit 0 ;;
    *) refuse_arguments "unknown argument $1" ;;
  esac
done
case "$port" in
  ""|*[!0-9]*) refuse_arguments "the port is a number from 0 to 65535, not $port" ;;
esac
[ "$port" -le 65535 ] || refuse_arguments "the port is a number from 0 to 65535, not $port"

# The folders start.sh makes for the state folder, outermost first. What a folder is made inside decides some of
# what it is (a default access list, the group of a folder with the set-group-id bit, with the umask): when the
# checks refuse what was made, each goes again, while it is still empty, so that no folder start.sh made is left
# behind with the access it refused.
made_folders=()
remove_made_folders() {
  local at
  for ((at = ${#made_folders[@]} - 1; at >= 0; at--)); do rmdir -- "${made_folders[at]}" 2>/dev/null || true; done
}
refuse() {
  echo "start.sh: $*" >&2
  remove_made_folders
  exit 1
}
refuse_record() {
  refuse "$1 is not a record of tests/service/start.sh (start.sh writes none there): it is left as it is; give" \
    "--env-file a record start.sh wrote, or the name of no file yet"
}
# Another user who can change a folder could put a link where the service's files go, and have them (or a
# file only this user may change) written over: such a folder is refused before anything is made.
refuse_folder_of_others() {
  if [ -L "$1" ] || [ ! -O "$1" ]; then refuse "$1 is not a folder of this user"; fi
  if writable_by_others "$1"; then
    refuse "$1 can be changed by other users (its mode or access list lets everyone, a group that is not yours" \
      "alone, or another user write it): give a folder of your own"
  fi
}
# The folders are named by their absolute paths from here on, and every folder above them must be one that
# no other user can change: another could swap a checked folder for a link between the check and the writes.
refuse_path_of_others() {
  local why
  if why=$(path_others_can_change "$1"); then refuse "$why"; fi
}
if why=$(unkeepable_state_folder_name "$state_dir"); then refuse "$why"; fi
# Checked as given as well: a link on the way, in a folder others can change, could be swapped before it is
# resolved.
state_dir_as_given=$state_dir
state_dir=$(absolute_folder "$state_dir")
if [ -n "$given_env_file" ]; then
  env_file_as_given=$given_env_file
  given_env_file=$(absolute_folder "$given_env_file")
  env_folder=$(dirname -- "$given_env_file")
  [ -d "$env_folder" ] || refuse "the folder of $given_env_file does not exist: make it, or give another --env-file"
  if writable_by_others "$env_folder"; then refuse_folder_of_others "$env_folder"; fi
  refuse_path_of_others "$env_file_as_given"
fi
refuse_path_of_others "$state_dir_as_given"
made_state=0
if [ ! -e "$state_dir" ] && [ ! -L "$state_dir" ]; then
  existing=$state_dir
  while [ ! -e "$existing" ] && [ ! -L "$existing" ]; do
    made_folders=("$existing" "${made_folders[@]}")
    existing=$(dirname -- "$existing")
  done
  if ! failure=$(mkdir -p -m 700 -- "$state_dir" 2>&1); then
    refuse "the state folder $state_dir cannot be made in $existing (${failure##*: }): give --state-dir a folder" \
      "that exists, or one you can make"
  fi
  made_state=1
  # The folders made above it are this user's now: checked with the rest.
  refuse_path_of_others "$state_dir"
fi
refuse_folder_of_others "$state_dir"
# From here on the state folder is taken: a refusal leaves it as it is.
made_folders=()

# When the service of the record last read is running, prints where it is, and nothing new starts.
# Its CA file is named from the state folder as given here, whole: a record an earlier start.sh wrote may name
# it relative to where that start.sh ran.
report_running_service() {
  if recorded_service_running; then
    printf 'port=%s\nca=%s\nstate=%s\n' "$record_port" "$(record_tls_folder "$state_dir")/ca.pem" "$state_dir"
    exit 0
  fi
}
service_dir=$(service_folder "$state_dir")
# A service that start.sh started before its files had a folder of their own may run on in the state folder.
if [ -z "$given_env_file" ] && [ ! -e "$service_dir/service.env" ] && own_file "$state_dir/service.env" &&
  ! writable_by_others "$state_dir/service.env" && read_service_record "$state_dir/service.env"; then
  report_running_service
fi

# The service's files go into a folder of their own, made here, marked, and private: it holds the CA key.
if [ ! -e "$service_dir" ] && [ ! -L "$service_dir" ]; then
  mkdir -m 700 -- "$service_dir"
  (set -C && printf '%s\n' "$service_mark_text" >"$service_dir/$service_mark_name")
  if [ "$made_state" -eq 1 ]; then (set -C && printf '%s\n' "$state_made_text" >"$service_dir/$state_made_name"); fi
fi
is_service_folder "$service_dir" || refuse "$service_dir is not the local service's folder (the folders start.sh" \
  "makes hold its mark, $service_mark_name, and are this user's alone): it is left as it is; give another --state-dir"
# What the state folder hands down to what is made in it (a default access list, a group under umask 002) is
# taken away from the service's folder and what an earlier start made there, so that nothing made there from
# here on lets anyone else in.
keep_to_this_user "$service_dir" ||
  refuse "$service_dir has an access list, handed down by a default one of $state_dir, that setfacl (Debian's acl)" \
    "is not there to take away: install acl, or give a state folder without a default access list"
env_file="${given_env_file:-$service_dir/service.env}"

# A record names a running service, or one that has ended; any other file stays as it is.
if [ -e "$env_file" ] || [ -L "$env_file" ]; then
  [ ! -L "$env_file" ] || refuse_record "$env_file"
  if [ ! -O "$env_file" ] || writable_by_others "$env_file"; then
    refuse "$env_file could have been written by another user (its owner or mode lets others change it): it is" \
      "left as it is"
  fi
  read_service_record "$env_file" || refuse_record "$env_file"
  # A record given with --env-file may be that of another state folder's service: its port is not this one's.
  if [ "$env_file" != "$service_dir/service.env" ] && [ "$record_state" != "$state_dir" ] &&
    recorded_service_running; then
    refuse "$env_file records the running service of the state folder $record_state, not of $state_dir: give" \
      "--state-dir $record_state with it, or another --env-file"
  fi
  report_running_service
fi

if [ ! -d "$here/node_modules/@duckdb/node-api" ]; then
  (cd "$here" && npm ci --no-audit --no-fund --update-notifier=false --loglevel=error) >&2
fi
# The service's output and log, its keys and its object stores are this user's alone, as the folder they are in is.
umask 077
# What the last service of this folder left goes, the object stores a killed one could not remove among it:
# the files are made anew, never written through what stands at their names (a link is removed, not followed).
remove_object_stores "$service_dir"
out="$service_dir/service.out"
log="$service_dir/service.log"
tls="$service_dir/tls"
rm -f -- "$out" "$log"
if [ -L "$tls" ] || [ ! -d "$tls" ]; then
  rm -f -- "$tls"
else
  for name in "${service_tls_files[@]}"; do rm -f -- "$tls/$name"; done
  rmdir -- "$tls" 2>/dev/null || refuse "$tls holds files that are not the service's: they are left as they are"
fi
mkdir -m 700 -- "$tls"
# Result pages and streams are large buffers, each used once: glibc maps every such block afresh and gives
# it back when the garbage collector frees it, and the page faults of those fresh mappings cost the service
# about as much CPU as writing the bytes. Taken from and left in the heap, freed blocks serve the next ones.
# --expose-gc: the service collects the results it dropped at once (see query_executions.mjs).
set -C
MALLOC_MMAP_THRESHOLD_=33554432 MALLOC_TRIM_THRESHOLD_=1073741824 MALLOC_TOP_PAD_=67108864 \
  LUMARA_OBJECT_STORE_DIR="$service_dir" setsid node --expose-gc ${LUMARA_SERVICE_NODE_ARGS:-} "$here/src/server.mjs" --detach --state-dir "$tls" --port "$port" </dev/null >"$out" 2>"$log" &
pid=$!
set +C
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
# Its start time, with its id, names this very process for stop.sh (the id alone may go to another later).
process_start_time "$pid" || refuse "the service (pid $pid) ended as it started: $(cat "$log")"
service_port=$(head -n 1 "$out")
ca=$(sed -n 's/^ca=//p' "$out" | head -n 1)
# The record replaces what stands at its name (a record of an ended service, or nothing): written beside it
# and renamed over it, so that it is never written through a link.
# A service that no record names could not be stopped: it ends when its record cannot be written.
record_file=""
trap 'rm -f -- "$record_file"' EXIT
if ! record_file=$(mktemp -- "$(dirname -- "$env_file")/.service-record.XXXXXX") ||
  ! keep_to_this_user "$record_file" ||
  ! print_service_record "$service_port" "$ca" "$state_dir" "$pid" "$process_started" >"$record_file" ||
  ! mv -f -T -- "$record_file" "$env_file"; then
  kill "$pid"
  refuse "the service's record $env_file could not be written; the service (pid $pid) was stopped"
fi
printf 'port=%s\nca=%s\nstate=%s\n' "$service_port" "$ca" "$state_dir"
