#!/usr/bin/env bash
# Removes what the project's scripts set up on this machine, as the README's "Removing it" describes: stops
# the local services of the demo and of scripts/local-service-connection.sh and deletes what they keep in
# their folders (the service's own folder in each, lumara-local-service, with the test CA's and the server's
# keys; a state folder goes when start.sh made it and nothing else is left in it; a user's files stay, whatever
# their names),
# unregisters from unixODBC every data source of the driver (user and system, named by the driver's name, by the
# library it is registered with or by one in this clone's build folder; one naming another installation's library
# stays, and is named) and the driver itself (a registration of the driver's name for another installation's
# library is that installation's: it stays, with the data sources that use it, and is named) and, by the same
# rule, the build registered beside such a registration under the name register-driver.sh suggests ("... (dev)"),
# and deletes the build folder, the local service's npm packages (tests/service/node_modules) and the driver's
# token caches in ~/.lumara-odbc (its cache files and their keys' salt; the folder goes when nothing else is left
# in it, and a user's files there stay). The compiler cache
# (~/.ccache, shared with the user's other projects), npm's cache and the Debian packages stay. ODBCSYSINI and
# ODBCINI are honoured, as by the other scripts.
#
#   bash scripts/remove.sh [--state-dir DIR]...
#
#   --state-dir DIR  also stop the service of that folder (one given to local-service-connection.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/script-usage.sh"
source "$root/tests/service/state-folder.sh"
source "$root/scripts/user-data-source.sh"
driver_name="Velarin Lumara ODBC Driver"
runtime="${XDG_RUNTIME_DIR:-${TMPDIR:-/tmp}}"
# The folders start.sh, demo.sh and local-service-connection.sh keep a service's state in.
state_dirs=("$runtime/lumara-service-$(id -u)" "$runtime/lumara-demo-$(id -u)")
[ -z "${ODBCSYSINI:-}" ] || state_dirs+=("$ODBCSYSINI/lumara-demo-service")
defaults=${#state_dirs[@]}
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

for state_dir in "${state_dirs[@]}"; do
  if why=$(unkeepable_state_folder_name "$state_dir"); then
    echo "remove: $why; nothing was removed" >&2
    exit 1
  fi
done
# The folders are named by their absolute paths: a relative --state-dir names the folder it names from here.
given_state_dirs=("${state_dirs[@]}")
for at in "${!state_dirs[@]}"; do state_dirs[at]=$(absolute_folder "${state_dirs[at]}"); done

# Whether the state folder $1 holds anything of the service's: the folder of its own that start.sh made and
# marked, or what start.sh and the service wrote into the state folder itself before they had one.
holds_service_state() {
  is_service_folder "$(service_folder "$1")" || [ -n "$(older_state_entries "$1" | head -c 1)" ]
}
# Checked before anything is changed, so that a run never stops half way. A folder inside one that another user
# can change is refused: they could swap it for a link to a folder of this user's while it is cleared. A folder
# given as a state folder that holds none of the service's files is a user's own (a mistyped --state-dir, say),
# and refused; one of the default folders that holds none is simply nothing to clear. Only a folder of this
# user's own is cleared: another user's is not ours to change.
to_clear=()
for at in "${!state_dirs[@]}"; do
  state_dir=${state_dirs[at]}
  if [ ! -e "$state_dir" ] && [ ! -L "$state_dir" ]; then
    # A folder given that is not there may be a mistyped name of one whose service runs on: said, not passed over.
    [ "$at" -lt "$defaults" ] ||
      echo "remove: there is no folder $state_dir: no service of it was stopped (if its name was mistyped, run" \
        "this again with the right one)" >&2
    continue
  fi
  if [ ! -d "$state_dir" ]; then
    echo "remove: $state_dir is no folder of the local service's; nothing was removed" >&2
    exit 1
  fi
  if why=$(path_others_can_change "${given_state_dirs[at]}"); then
    echo "remove: $why; nothing was removed" >&2
    exit 1
  fi
  if own_folder "$state_dir" && ! holds_service_state "$state_dir"; then
    if [ "$at" -ge "$defaults" ] && [ -n "$(find "$state_dir" -mindepth 1 -maxdepth 1 -print -quit)" ]; then
      echo "remove: $state_dir holds none of the local service's files (its folder $service_folder_name, or" \
        "service.env and tls/ as start.sh once wrote them): it is no folder of tests/service/start.sh, and it is left" \
        "as it is; nothing was removed" >&2
      exit 1
    fi
    echo "nothing of the local service's in $state_dir: it is left as it is"
    continue
  fi
  to_clear+=("$state_dir")
done

echo "== Stopping the local services and deleting what they kept in their folders"
for state_dir in "${to_clear[@]}"; do
  service_dir=$(service_folder "$state_dir")
  # Found before the service stops: its record shows what it wrote into the state folder itself.
  older=()
  if own_folder "$state_dir"; then mapfile -d '' older < <(older_state_entries "$state_dir"); fi
  if [ -e "$service_dir/service.env" ] || [ -e "$state_dir/service.env" ]; then
    bash "$root/tests/service/stop.sh" --state-dir "$state_dir"
  fi
  own_folder "$state_dir" || continue
  made_state=0
  if is_service_folder "$service_dir"; then
    if made_its_state_folder "$service_dir"; then made_state=1; fi
    mapfile -d '' entries < <(service_state_entries "$service_dir")
    [ "${#entries[@]}" -eq 0 ] || rm -rf -- "${entries[@]}"
    rmdir -- "$service_dir/tls" 2>/dev/null || true
    # The marks go last, with the folder: a folder holding something else stays the service's.
    if [ -z "$(find "$service_dir" -mindepth 1 -maxdepth 1 ! -name "$service_mark_name" ! -name "$state_made_name" \
      -print -quit)" ]; then
      rm -f -- "$service_dir/$state_made_name" "$service_dir/$service_mark_name"
      rmdir -- "$service_dir"
    else
      made_state=0
      echo "kept $service_dir: it holds files that are not the local service's (the service's own are deleted)"
    fi
  fi
  [ "${#older[@]}" -eq 0 ] || rm -rf -- "${older[@]}"
  # The TLS folder start.sh once made in the state folder itself goes with the test CA's key, when empty.
  for entry in "${older[@]}"; do
    if [ "$entry" = "$state_dir/tls/ca.key" ]; then rmdir -- "$state_dir/tls" 2>/dev/null || true; fi
  done
  if [ "${#older[@]}" -ne 0 ] && [ -s "$state_dir/service.log" ]; then
    echo "kept $state_dir/service.log: start.sh once wrote the service's log there, but a log with lines in it may" \
      "be yours; delete it if it is the service's"
  fi
  if [ "$made_state" -eq 1 ] && rmdir -- "$state_dir" 2>/dev/null; then
    echo "deleted $state_dir"
  elif [ -n "$(find "$state_dir" -mindepth 1 -maxdepth 1 -print -quit)" ]; then
    echo "kept $state_dir: it holds files that are not the local service's (the service's own are deleted)"
  else
    echo "kept $state_dir: start.sh did not make it (it was there before), so it stays, empty"
  fi
done

echo "== Unregistering the data sources of \"$driver_name\" and the driver"
# The driver's names: its own and the one register-driver.sh suggests for a build registered beside another
# installation's. The data sources of this set-up: those naming a library in this clone's build folder (which goes
# below), and, for each name whose registration is this clone's (or that is not registered), those naming the
# driver by that name or by the library its registration points at. A registration of one of the names for another
# library is another installation's (a vendor's package, say): it stays, with the data sources that use it, and is
# named, as is a data source naming another liblumaraodbc.so.
build_folder="$root/build"
registry=$(driver_registry_file)
driver_names=("$driver_name" "$(beside_driver_name "$driver_name")")
registered=()
others_registration=()
for name in "${driver_names[@]}"; do
  library=$(registered_library "$name")
  registered+=("$library")
  if [ -n "$library" ] && ! is_this_clones_library "$build_folder" "$library"; then
    others_registration+=(1)
  else
    others_registration+=(0)
  fi
done
for scope in -h -l; do
  [ "$scope" = -h ] && kind=user || kind=system
  while IFS= read -r name; do
    name=${name#[}
    name=${name%]}
    [ -n "$name" ] || continue
    driver=$(data_source_driver "$scope" "$name") || continue
    # "remove", "library", or the index of the name whose other installation's registration it uses.
    verdict=""
    if [[ "$driver" == /* ]] && is_this_clones_library "$build_folder" "$driver"; then verdict=remove; fi
    for at in "${!driver_names[@]}"; do
      [ -z "$verdict" ] || break
      names_the_driver "$driver" "${driver_names[at]}" || continue
      if [ "${others_registration[at]}" -eq 0 ]; then
        verdict=remove
      elif [[ "$driver" != */* ]]; then
        verdict=$at
      else
        verdict=library
      fi
    done
    [ -n "$verdict" ] || [[ "$driver" != */liblumaraodbc.so ]] || verdict=library
    case "$verdict" in
      "") ;;
      remove)
        odbcinst -u -s "$scope" -n "$name" >/dev/null
        echo "removed the data source \"$name\"" ;;
      library)
        echo "kept the $kind data source \"$name\": it names the library $driver, which is not this clone's; remove" \
          "it yourself, if you want it gone, with: odbcinst -u -s $scope -n \"$name\"" ;;
      *)
        echo "kept the $kind data source \"$name\": it uses \"${driver_names[verdict]}\" as registered in $registry," \
          "for the library ${registered[verdict]}, which is not this clone's; remove it yourself, if you want it" \
          "gone, with: odbcinst -u -s $scope -n \"$name\"" ;;
    esac
  done < <(odbcinst -q -s "$scope" 2>/dev/null || true)
done
for at in "${!driver_names[@]}"; do
  name=${driver_names[at]}
  if [ "${others_registration[at]}" -eq 1 ]; then
    echo "kept the registration of \"$name\" in $registry: it names the library ${registered[at]}, which is not" \
      "this clone's; remove it yourself, if you want it gone, with: odbcinst -u -d -n \"$name\""
    continue
  fi
  # odbcinst counts registrations: each -u takes one away, and the entry goes with the last.
  was_registered=0
  for _ in $(seq 1 100); do
    odbcinst -q -d -n "$name" >/dev/null 2>&1 || break
    odbcinst -u -d -n "$name" >/dev/null
    was_registered=1
  done
  if odbcinst -q -d -n "$name" >/dev/null 2>&1; then
    echo "remove: the driver \"$name\" is still registered ($registry)" >&2
    exit 1
  fi
  if [ "$was_registered" -eq 1 ]; then
    echo "unregistered the driver \"$name\""
  elif [ "$at" -eq 0 ]; then
    echo "the driver \"$name\" was not registered"
  fi
done

echo "== Deleting the build, the local service's npm packages and the token caches"
for path in "$root/build" "$root/tests/service/node_modules"; do
  if [ -e "$path" ]; then
    rm -rf "$path"
    echo "deleted $path"
  fi
done
# The driver's token caches: the files it names by the key of a sign-in in decimal, the cache's name and ".json",
# and the salt of those keys. The folder goes with them when nothing else is left in it; whatever else a user
# keeps there stays. One that is a link, or another user's, is none the driver keeps caches in.
cache_folder="$home/.lumara-odbc"
if [ -L "$cache_folder" ] || { [ -e "$cache_folder" ] && ! own_folder "$cache_folder"; }; then
  echo "kept $cache_folder: it is no folder of yours (a link, a file or another user's folder), and the driver" \
    "keeps no token caches in one"
elif [ -d "$cache_folder" ]; then
  find "$cache_folder" -mindepth 1 -maxdepth 1 -type f \( -name .key-salt -o -regextype posix-extended \
    -regex '.*/[0-9]{1,20}_(odbc|oidc)_[a-z_]+\.json' \) -delete
  if rmdir -- "$cache_folder" 2>/dev/null; then
    echo "deleted $cache_folder"
  else
    echo "kept $cache_folder: it holds files that are not the driver's (its token caches are deleted)"
  fi
fi
# scripts/build.sh points the compiler at this cache (without CCACHE_DIR), which the user's other projects may
# share: it stays, with its settings, which are the user's.
ccache_dir="$home/.ccache"
if [ -z "${CCACHE_DIR:-}" ] && [ -d "$ccache_dir" ]; then
  echo "kept the compiler cache $ccache_dir (your other projects may use it too; 'ccache --clear' empties it)"
fi
echo "Done. The Debian packages that scripts/install-deps.sh installed stay (scripts/packages.txt lists them)," \
  "and so does npm's cache (~/.npm)."
