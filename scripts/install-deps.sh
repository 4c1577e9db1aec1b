#!/usr/bin/env bash
# Installs everything the project builds, tests and runs with, on Debian 12. Run as root (or with sudo).
# The packages are those of scripts/packages.txt, and Node.js with npm from Debian when the machine has no
# node and npm of its own; then the local service's npm packages (npm ci in tests/service).
#
#   bash scripts/install-deps.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$(dirname "$0")/script-usage.sh"
plain_arguments 0 0 "$@"
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

export DEBIAN_FRONTEND=noninteractive
# How long to wait for another package manager (an unattended upgrade, another apt-get) to finish.
lock_timeout=${APT_LOCK_TIMEOUT:-600}
package_locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock)

# The process holding one of the package manager's locks, as "pid (command) holding file"; nothing when
# none is held. Read from /proc/locks, so that looking never takes a lock itself.
package_lock_holder() {
  local lock inode pid
  for lock in "${package_locks[@]}"; do
    [ -e "$lock" ] || continue
    inode=$(stat -c %i "$lock")
    pid=$(awk -v inode="$inode" '{ n = split($6, id, ":"); if (id[n] == inode) { print $5; exit } }' /proc/locks)
    if [ -n "$pid" ]; then
      echo "process $pid ($(cat "/proc/$pid/comm" 2>/dev/null || echo gone)) holding $lock"
      return 0
    fi
  done
  return 1
}

wait_for_package_lock() {
  local holder waited=0
  while holder=$(package_lock_holder); do
    if [ "$waited" -eq 0 ]; then
      echo "install-deps: waiting up to ${lock_timeout}s for the package manager: $holder" >&2
    elif [ "$waited" -ge "$lock_timeout" ]; then
      echo "install-deps: gave up after ${lock_timeout}s: $holder (set APT_LOCK_TIMEOUT to wait longer)" >&2
      exit 1
    fi
    sleep 2
    waited=$((waited + 2))
  done
  [ "$waited" -eq 0 ] || echo "install-deps: the package manager is free again" >&2
}

# apt waits for the lock itself too, for a process that takes it between the check and the call.
apt_get() {
  wait_for_package_lock
  as_root apt-get -o DPkg::Lock::Timeout="$lock_timeout" "$@"
}

apt_get update -qq
apt_get install -y -qq --no-install-recommends $(grep -v '^#' "$root/scripts/packages.txt") >/dev/null
# Node.js with npm: the machine's own when it has one, Debian's otherwise.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  apt_get install -y -qq nodejs npm >/dev/null
fi
# The local stand-in of the platform's services, with its pinned npm packages.
if [ -f "$root/tests/service/package-lock.json" ]; then
  echo "npm installs the local service's packages into tests/service/node_modules:"
  (cd "$root/tests/service" && npm ci --no-audit --no-fund --update-notifier=false --loglevel=error) | sed '/^[[:space:]]*$/d; s/^/  npm: /'
fi
