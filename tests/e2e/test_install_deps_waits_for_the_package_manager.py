"""scripts/install-deps.sh waits its turn behind another package manager instead of failing, whether that one held
a lock before it looked or took one between its look and its call (as a second install-deps.sh started beside the
first does: its "apt-get update" failed at once on the package lists' lock, "Could not get lock", exit status 100).
The script's own functions (scripts/package-manager.sh) are run against a lock file of the test's own, with a
stand-in apt-get that takes that lock as "apt-get update" takes the lists' (at once, or it fails): the machine's
own package manager and its locks are not touched."""

import os
import signal
import subprocess

import pytest
from conftest import REPO_ROOT, private_folders

# As "apt-get update" takes /var/lib/apt/lists/lock: at once, or fails. With $RACE not yet there, another
# package manager takes the lock first, between the caller's look and this call, and holds it a moment.
APT_GET = r"""#!/bin/bash
echo "apt-get $*" >>"$CALLS"
if [ ! -e "$RACE" ]; then
  : >"$RACE"
  setsid flock "$LOCK" -c ': >"$HELD"; sleep 2' </dev/null >/dev/null 2>&1 &
  until [ -e "$HELD" ]; do sleep 0.05; done
fi
if ! flock -n "$LOCK" -c 'echo "updated the lists"'; then
  echo "E: Could not get lock $LOCK. It is held by process 1 (apt-get)" >&2
  echo "E: Unable to lock directory $(dirname "$LOCK")/" >&2
  exit 100
fi
"""

RUN = 'source "$1"; package_locks=("$LOCK"); apt_get update -qq'


@pytest.fixture
def package_manager(tmp_path):
    stand_ins = tmp_path / "stand-ins"
    stand_ins.mkdir()
    (stand_ins / "apt-get").write_text(APT_GET)
    (stand_ins / "sudo").write_text('#!/bin/sh\nexec "$@"\n')
    for program in stand_ins.iterdir():
        program.chmod(0o755)
    environment = {**private_folders(tmp_path), "PATH": f"{stand_ins}:{os.environ['PATH']}",
                   "LOCK": str(tmp_path / "lists.lock"), "RACE": str(tmp_path / "raced"),
                   "HELD": str(tmp_path / "held"), "CALLS": str(tmp_path / "calls")}
    (tmp_path / "lists.lock").touch()
    environment.pop("LD_PRELOAD", None)
    holders = []
    yield environment, holders
    for holder in holders:
        if holder.poll() is None:
            os.killpg(holder.pid, signal.SIGKILL)
            holder.wait()


def apt_get_update(environment, **changes):
    return subprocess.run(["bash", "-c", RUN, "apt-get", str(REPO_ROOT / "scripts" / "package-manager.sh")],
                          env={**environment, **changes}, capture_output=True, text=True, timeout=120)


def calls(environment):
    return open(environment["CALLS"]).read().splitlines()


def hold(environment, holders, seconds):
    """Another package manager, holding the lock when the call is made."""
    holder = subprocess.Popen(["flock", environment["LOCK"], "-c", f': >"$HELD"; sleep {seconds}'],
                              env=environment, start_new_session=True)
    holders.append(holder)
    while not os.path.exists(environment["HELD"]):
        assert holder.poll() is None
    os.unlink(environment["HELD"])


def test_a_lock_taken_between_the_look_and_the_call_is_waited_for(package_manager):
    environment, _ = package_manager
    done = apt_get_update(environment)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "updated the lists\n"
    assert "waiting up to 600s for the package manager: process" in done.stderr, done.stderr
    assert f"(flock) holding {environment['LOCK']}" in done.stderr, done.stderr
    assert "the package manager is free again" in done.stderr, done.stderr
    # The refusal the first call met is not passed on: it was a turn to wait for.
    assert "Could not get lock" not in done.stderr, done.stderr
    assert calls(environment) == ["apt-get -o DPkg::Lock::Timeout=600 update -qq"] * 2


def test_a_lock_held_before_the_look_is_waited_for(package_manager):
    environment, holders = package_manager
    open(environment["RACE"], "w").close()
    hold(environment, holders, 2)
    done = apt_get_update(environment)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "updated the lists\n"
    assert "waiting up to 600s for the package manager" in done.stderr, done.stderr
    assert len(calls(environment)) == 1


def test_a_lock_held_past_the_time_out_ends_the_script_naming_its_holder(package_manager):
    environment, holders = package_manager
    open(environment["RACE"], "w").close()
    hold(environment, holders, 600)
    done = apt_get_update(environment, APT_LOCK_TIMEOUT="1")
    assert done.returncode == 1, done.stdout + done.stderr
    assert ("gave up after 1s: process" in done.stderr and f"holding {environment['LOCK']} (set APT_LOCK_TIMEOUT "
            "to wait longer)" in done.stderr), done.stderr
    assert done.stdout == "" and not os.path.exists(environment["CALLS"])


def test_the_locks_looked_at_are_those_apt_takes_on_this_system(tmp_path):
    """The calls above look at a lock of the test's own: the script's list must hold the lock files apt takes
    where this system's apt configuration puts them, above all the package lists' lock that apt-get waits for
    no more than it fails on. Read from apt-config, which takes no lock."""
    folders = subprocess.run(["apt-config", "shell", "LISTS", "Dir::State::lists/d", "ARCHIVES",
                              "Dir::Cache::archives/d"], capture_output=True, text=True, check=True).stdout
    listed = subprocess.run(["bash", "-c", 'eval "$2"; source "$1"; printf "%s\\n" "${package_locks[@]}"; '
                             'printf "%s\\n" "${LISTS}lock" "${ARCHIVES}lock" >&2', "locks",
                             str(REPO_ROOT / "scripts" / "package-manager.sh"), folders],
                            env=private_folders(tmp_path), capture_output=True, text=True, check=True)
    for lock in listed.stderr.splitlines():
        assert lock in listed.stdout.splitlines(), [lock, listed.stdout]
