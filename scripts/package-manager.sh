# Sourced by scripts/install-deps.sh: apt-get run so that it waits its turn behind another package manager (an
# unattended upgrade, another apt-get, another install-deps.sh started beside this one) instead of failing.
#
# apt-get waits for dpkg's locks itself when told to (DPkg::Lock::Timeout), but not for the one that
# "apt-get update" takes on the package lists (/var/lib/apt/lists/lock): an update started while another one
# runs fails at once, "Could not get lock", exit status 100. The locks are looked at before each call, and a call
# that failed on one all the same (taken by another process between the look and the call) is made again once it
# is free.

# How long to wait for another package manager to finish, in seconds.
lock_timeout=${APT_LOCK_TIMEOUT:-600}
package_locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock)

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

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

# Ends the script: the package manager's lock held by HOLDER (as package_lock_holder says) was not let go in time.
give_up_on() {
  echo "install-deps: gave up after ${lock_timeout}s: $1 (set APT_LOCK_TIMEOUT to wait longer)" >&2
  exit 1
}

# Waits until no process holds a lock of the package manager, at most until $lock_timeout seconds after the
# time (bash's SECONDS) STARTED, then ends the script.
#   wait_for_package_lock STARTED
wait_for_package_lock() {
  local started=$1 holder said=0
  while holder=$(package_lock_holder); do
    if [ "$said" -eq 0 ]; then
      echo "install-deps: waiting up to ${lock_timeout}s for the package manager: $holder" >&2
      said=1
    elif [ $((SECONDS - started)) -ge "$lock_timeout" ]; then
      give_up_on "$holder"
    fi
    sleep 2
  done
  [ "$said" -eq 0 ] || echo "install-deps: the package manager is free again" >&2
}

# apt-get with the arguments given, as root, once no other package manager holds its locks; apt-get waits for
# dpkg's locks itself too. Its messages go to standard error once it has ended.
apt_get() {
  local started=$SECONDS errors status holder
  while :; do
    wait_for_package_lock "$started"
    status=0
    { errors=$(as_root apt-get -o DPkg::Lock::Timeout="$lock_timeout" "$@" 2>&1 >&3 3>&-) || status=$?; } 3>&1
    # Another process took a lock between the look and the call: its turn first.
    if [ "$status" -eq 100 ] && grep -q '^E: Could not get lock ' <<<"$errors"; then
      if [ $((SECONDS - started)) -lt "$lock_timeout" ]; then
        sleep 1
        continue
      fi
      if holder=$(package_lock_holder); then give_up_on "$holder"; fi
    fi
    [ -z "$errors" ] || printf '%s\n' "$errors" >&2
    return "$status"
  done
}
