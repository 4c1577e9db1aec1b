"""The groups of the local service's state folders: tests/service/start.sh, stop.sh and scripts/remove.sh take a
group-writable folder as the user's own only when its group is theirs alone (they are in it, as their primary
group or a member, and no one else is), as the driver does for its files; start.sh takes away the folders it made
for a state folder when it refuses them; and what start.sh and the service make lets no one else in, whatever the
state folder hands down to it."""

import os
import shutil
import subprocess
from pathlib import Path

import pytest
from conftest import SERVICE_DIR, throwaway_user, with_stand_in_databases
from test_remove_script import Sandbox, service_folder
from test_service_scripts_keep_a_users_files import kill_every_recorded_service

NEEDS_ROOT = pytest.mark.skipif(os.geteuid() != 0, reason="stand-in user and group databases, and chown, need root")
NEEDS_USERADD = pytest.mark.skipif(shutil.which("useradd") is None, reason="a second local user is made with useradd")

# Stand-in databases: root's own group lists no one; "users" lists no one and is no one's primary group; nobody's
# group is nobody's primary group; "solo" lists root alone; "team" lists root and mate, whose primary group is
# another; "lodgers" lists root and is lodger's primary group.
USERS = ("root:x:0:0:root:/root:/bin/sh\nnobody:x:65534:65534::/nonexistent:/usr/sbin/nologin\n"
         "lodger:x:54330:54322::/nonexistent:/usr/sbin/nologin\nmate:x:54331:54331::/nonexistent:/usr/sbin/nologin\n")
GROUPS = ("root:x:0:\nusers:x:100:\nnogroup:x:65534:\nsolo:x:54320:root\nteam:x:54321:root,mate\n"
          "lodgers:x:54322:root\n")
USERS_GROUP = 100


@NEEDS_ROOT
def test_a_group_is_the_users_alone_only_when_they_are_in_it_and_no_one_else_is(tmp_path, script_environment):
    """A group that lists no one may be held by another user's process all the same (a container's added groups,
    a service manager's supplementary groups): it is not the user's, and neither is one someone else is in."""
    cases = {
        0: "yes",  # the user's primary group, listing no one
        54320: "yes",  # lists the user alone
        USERS_GROUP: "no",  # lists no one, no one's primary group
        54321: "no",  # lists the user and another
        65534: "no",  # another user's primary group
        54322: "no",  # lists the user, and another user's primary group
        43210: "no",  # no such group
    }
    check = (f'source {SERVICE_DIR / "state-folder.sh"} && for gid; do '
             'if group_of_this_user_alone "$gid"; then echo "$gid yes"; else echo "$gid no"; fi; done')
    answered = subprocess.run([*with_stand_in_databases(tmp_path, passwd=USERS, group=GROUPS), "bash", "-c", check,
                               "-", *map(str, cases)], capture_output=True, text=True, timeout=60,
                              env=script_environment)
    assert answered.returncode == 0, answered.stderr
    assert answered.stdout == "".join(f"{gid} {answer}\n" for gid, answer in cases.items()), answered.stderr


@NEEDS_ROOT
def test_a_state_folder_of_a_group_that_lists_no_one_is_refused(tmp_path):
    """A state folder group-writable to "users" (which lists no one) is refused before anything is written."""
    box = Sandbox(tmp_path)
    state = box.home / "state"
    state.mkdir()
    os.chown(state, 0, USERS_GROUP)
    state.chmod(0o2770)
    try:
        started = box.run(box.repo / "tests" / "service" / "start.sh", "--state-dir", state,
                          prefix=with_stand_in_databases(tmp_path, passwd=USERS, group=GROUPS))
    finally:
        kill_every_recorded_service(state)
    assert started.returncode == 1, started.stdout
    assert f"{state} can be changed by other users" in started.stderr, started.stderr
    assert not list(state.iterdir()), "start.sh wrote into a folder others can change"


@NEEDS_ROOT
@NEEDS_USERADD
def test_the_stand_in_databases_stay_while_the_machines_are_replaced(tmp_path):
    """useradd and userdel, which other tests run beside these, write the machine's /etc/passwd and /etc/group
    anew and rename them over the old: a command run with stand-ins still sees the stand-ins after both."""
    seen = subprocess.Popen([*with_stand_in_databases(tmp_path, passwd=USERS, group=GROUPS), "sh", "-c",
                             'echo ready && read -r _ && cat /etc/passwd /etc/group'],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert seen.stdout.readline() == "ready\n", seen.stderr.read()
        with throwaway_user(tmp_path / "theirs"):
            pass
        shown, errors = seen.communicate("go\n", timeout=60)
    finally:
        seen.kill()
    assert (seen.returncode, shown) == (0, USERS + GROUPS), errors


def default_access_list(folder: Path) -> None:
    """Has folders made in `folder` let nobody's group write them."""
    if shutil.which("setfacl") is None:
        pytest.skip("setfacl (Debian's acl) is not installed")
    listed = subprocess.run(["setfacl", "-d", "-m", "group:65534:rwx", folder], capture_output=True, text=True)
    if listed.returncode != 0:
        pytest.skip(f"this file system keeps no access lists: {listed.stderr.strip()}")


def group_handed_down(folder: Path) -> None:
    """Has folders made in `folder` belong to nobody's group (the set-group-id bit), writable by it (umask 002)."""
    if os.geteuid() != 0:
        pytest.skip("only root can give a folder to a group it is not in")
    os.chown(folder, -1, 65534)
    folder.chmod(0o2755)


@pytest.mark.parametrize("hands_down", [default_access_list, group_handed_down],
                         ids=["a default access list", "a set-group-id folder and umask 002"])
def test_folders_start_made_and_refused_are_not_left_behind(tmp_path, hands_down):
    """A folder that no one else may change, but that hands write access to the folders made in it: start.sh
    makes the state folder's missing parents there, refuses them (other users could swap the state folder), and
    removes what it made."""
    box = Sandbox(tmp_path)
    parent = box.home / "projects"
    parent.mkdir(mode=0o755)
    hands_down(parent)
    state = parent / "new" / "state"
    try:
        started = box.run(box.repo / "tests" / "service" / "start.sh", "--state-dir", state,
                          prefix=["sh", "-c", 'umask 002 && exec "$@"', "-"])
    finally:
        kill_every_recorded_service(parent)
    assert started.returncode == 1, started.stdout
    assert f"{state} is inside {parent / 'new'}, which other users can change" in started.stderr, started.stderr
    assert not list(parent.iterdir()), "start.sh left behind a folder it made and refused"


@pytest.mark.parametrize("hands_down", [default_access_list, group_handed_down],
                         ids=["a default access list", "a set-group-id folder and umask 002"])
def test_what_the_service_makes_grants_no_one_else_whatever_its_state_folder_hands_down(tmp_path, hands_down):
    """A state folder of the user's own that hands nobody's group access to what is made in it, which umask does
    not limit for a default access list: the service's folder and all that start.sh and the service made there
    (its record and mark, output and log, the test CA's keys) let no one else in."""
    if shutil.which("getfacl") is None:
        pytest.skip("getfacl (Debian's acl) is not installed")
    box = Sandbox(tmp_path)
    state = box.home / "state"
    state.mkdir(mode=0o755)
    hands_down(state)
    try:
        started = box.run(box.repo / "tests" / "service" / "start.sh", "--state-dir", state,
                          prefix=["sh", "-c", 'umask 002 && exec "$@"', "-"])
        assert started.returncode == 0, started.stderr
        made = [service_folder(state), *service_folder(state).rglob("*")]
        listed = subprocess.run(["getfacl", "--recursive", "--physical", "--skip-base", "--absolute-names",
                                 service_folder(state)], capture_output=True, text=True)
    finally:
        kill_every_recorded_service(state)
    assert {"service.log", "service.out", "service.env", "ca.key", "server.key"} <= {path.name for path in made}
    assert {str(path): oct(path.lstat().st_mode) for path in made if path.lstat().st_mode & 0o077} == {}
    assert (listed.returncode, listed.stdout) == (0, ""), listed.stderr


def test_access_lists_that_cannot_be_taken_away_refuse_the_state_folder(tmp_path):
    """Without a setfacl that works, what a default access list hands down would stay: nothing is started."""
    box = Sandbox(tmp_path)
    state = box.home / "state"
    state.mkdir(mode=0o755)
    default_access_list(state)
    failing = tmp_path / "failing-setfacl"
    failing.mkdir()
    (failing / "setfacl").write_text("#!/bin/sh\nexit 1\n")
    (failing / "setfacl").chmod(0o755)
    try:
        started = box.run(box.repo / "tests" / "service" / "start.sh", "--state-dir", state,
                          PATH=f"{failing}:{os.environ['PATH']}")
    finally:
        kill_every_recorded_service(state)
    assert started.returncode == 1, started.stdout
    assert f"{service_folder(state)} has an access list, handed down by a default one of {state}" in started.stderr, \
        started.stderr
    assert "port=" not in started.stdout and not (service_folder(state) / "service.out").exists()
