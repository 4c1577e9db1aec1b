"""The local service's scripts among a user's own files and programs: tests/service/start.sh, stop.sh and
scripts/remove.sh write, delete and stop only what they made. A link is never written through, a folder another
user can change is refused, a file given as --env-file that start.sh did not write is neither overwritten nor
deleted, and a recorded process id that the kernel gave to another program names no service. Each test runs the
scripts with a home, temporary and runtime folder of its own, and plants the user's files first."""

import grp
import os
import pwd
import shutil
import signal
import subprocess
import time
from pathlib import Path

import pytest
from conftest import SERVICE_DIR, alive
from test_remove_script import Sandbox, service_folder, service_pid, service_record

USERS_FILES = {
    "build.log": "the user's own build log\n",
    "out.txt": "the user's own output\n",
    "env.txt": "the user's own settings\n",
    "certs/ca.key": "the user's own CA key\n",
    "certs/server.pem": "the user's own certificate\n",
}


def plant(folder: Path, files: dict) -> None:
    for name, text in files.items():
        (folder / name).parent.mkdir(parents=True, exist_ok=True)
        (folder / name).write_text(text)


def contents(folder: Path) -> dict:
    return {str(path.relative_to(folder)): path.read_text() for path in sorted(folder.rglob("*")) if path.is_file()}


def start(box, *arguments):
    return box.run(box.repo / "tests" / "service" / "start.sh", *arguments)


def stop(box, *arguments):
    return box.run(box.repo / "tests" / "service" / "stop.sh", *arguments)


def kill_every_recorded_service(*folders: Path) -> None:
    """Ends every service that a record in `folders` names, whatever the scripts made of them."""
    for record in (record for folder in folders for record in folder.rglob("*.env") if record.is_file()):
        try:
            pid = int(service_record(record).get("pid", ""))
        except (ValueError, OSError):
            continue
        if alive(pid) and b"src/server.mjs" in Path(f"/proc/{pid}/cmdline").read_bytes():
            os.kill(pid, signal.SIGKILL)


@pytest.mark.parametrize("links_in", ["the given folder", "the service's own folder"])
def test_no_link_is_written_through_nor_its_target_deleted(tmp_path, links_in):
    """Links at the names the service's files have, to the user's own files: start.sh writes none of them, and
    remove.sh deletes no target."""
    box = Sandbox(tmp_path)
    mine = box.home / "mine"
    plant(mine, USERS_FILES)
    state = tmp_path / "state"
    folder = state if links_in == "the given folder" else service_folder(state)
    if links_in == "the service's own folder":
        # A service of that folder ran before, and what it left is replaced by links.
        assert start(box, "--state-dir", state).returncode == 0
        assert stop(box, "--state-dir", state).returncode == 0
    folder.mkdir(parents=True, exist_ok=True)
    links = {"service.log": mine / "build.log", "service.out": mine / "out.txt", "tls": mine / "certs"}
    if links_in == "the given folder":
        links["service.env"] = mine / "env.txt"
    for name, target in links.items():
        if (folder / name).is_dir() and not (folder / name).is_symlink():
            shutil.rmtree(folder / name)
        elif (folder / name).exists() or (folder / name).is_symlink():
            (folder / name).unlink()
        (folder / name).symlink_to(target)
    try:
        started = start(box, "--state-dir", state)
        assert started.returncode == 0, started.stderr
        assert contents(mine) == USERS_FILES, "start.sh wrote through a link"
        removed = box.remove("--state-dir", state)
        assert removed.returncode == 0, removed.stdout + removed.stderr
    finally:
        kill_every_recorded_service(state)
    assert contents(mine) == USERS_FILES, "a link's target was changed or deleted"
    assert not service_folder(state).exists(), removed.stdout
    if links_in == "the given folder":
        assert all((state / name).is_symlink() for name in links), "a link of the user's was deleted"


# A group another user is in: nobody's primary group.
NOGROUP = 65534


def group_of_this_user_alone(gid: int) -> bool:
    """Whether the group is this user's alone: they are in it (their primary group, or a member) and no one else
    is (it lists no one else and is no one else's primary group)."""
    me = pwd.getpwuid(os.geteuid())
    members = set(grp.getgrgid(gid).gr_mem)
    return ((me.pw_gid == gid or me.pw_name in members) and members <= {me.pw_name} and
            all(user.pw_gid != gid or user.pw_uid == me.pw_uid for user in pwd.getpwall()))


NEEDS_ROOT = pytest.mark.skipif(os.geteuid() != 0, reason="only root can give a folder to a group it is not in")


@pytest.mark.parametrize("shared, mode", [
    pytest.param("state folder", 0o2770, marks=NEEDS_ROOT), ("state folder", 0o777),
    pytest.param("env file's folder", 0o770, marks=NEEDS_ROOT)])
def test_a_folder_others_can_write_is_refused(tmp_path, shared, mode):
    """Another user who can write the folder (everyone, or a group another user is in) could put a link where the
    service's files go (and a root-only file would be emptied): start.sh refuses it, before it writes anything
    there, as stop.sh does."""
    box = Sandbox(tmp_path)
    folder = tmp_path / "shared"
    folder.mkdir()
    folder.chmod(mode)
    if mode & 0o070:
        os.chown(folder, -1, NOGROUP)
    if shared == "state folder":
        arguments = ["--state-dir", folder]
    else:
        arguments = ["--state-dir", tmp_path / "state", "--env-file", folder / "service.env"]
    try:
        started = start(box, *arguments)
    finally:
        kill_every_recorded_service(folder, tmp_path / "state")
    assert started.returncode == 1, started.stdout
    assert f"{folder} can be changed by other users" in started.stderr, started.stderr
    assert not list(folder.iterdir()), "start.sh wrote into a folder others can change"


def test_folders_of_the_users_own_group_are_theirs(tmp_path):
    """With a group of their own (one no one else is in) and a umask of 002, a user's folders are group-writable:
    start.sh, stop.sh and remove.sh take a state folder of 0775 in a folder of 0775, and an env file's folder of
    0770, as the user's own, as the driver takes their files."""
    gid = os.getegid()
    if not group_of_this_user_alone(gid):
        pytest.skip("this user's group has other users in it")
    box = Sandbox(tmp_path)
    projects = box.home / "projects"
    state, records = projects / "state", projects / "records"
    for folder, mode in ((projects, 0o775), (state, 0o2775), (records, 0o770)):
        folder.mkdir()
        os.chown(folder, -1, gid)
        folder.chmod(mode)
    record = records / "service.env"
    try:
        started = start(box, "--state-dir", state, "--env-file", record)
        assert started.returncode == 0, started.stderr
        pid = int(service_record(record)["pid"])
        stopped = stop(box, "--env-file", record)
        assert stopped.returncode == 0, stopped.stderr
        assert not alive(pid)
        removed = box.remove("--state-dir", state)
        assert removed.returncode == 0, removed.stdout + removed.stderr
        assert not service_folder(state).exists(), removed.stdout
    finally:
        kill_every_recorded_service(state, records)


@pytest.mark.parametrize("opened", ["state folder", "folder above it"])
@pytest.mark.parametrize("entry", ["user:65534:rwx", "group:65534:rwx"])
def test_an_access_list_that_lets_another_user_write_is_refused(tmp_path, opened, entry):
    """With an access list beyond the mode, the mode's group bits show the list's mask: a folder of 0700 of the
    user's own group whose list lets another user (or a group another user is in) write it reads as 0770 of that
    group. start.sh refuses it, as a state folder and as a folder on the way to one, as the driver refuses such a
    file, and writes nothing there."""
    gid = os.getegid()
    if not group_of_this_user_alone(gid):
        pytest.skip("this user's group has other users in it")
    if shutil.which("setfacl") is None:
        pytest.skip("setfacl (Debian's acl) is not installed")
    box = Sandbox(tmp_path)
    folder = box.home / "projects"
    folder.mkdir()
    os.chown(folder, -1, gid)
    folder.chmod(0o700)
    listed = subprocess.run(["setfacl", "-m", entry, folder], capture_output=True, text=True)
    if listed.returncode != 0:
        pytest.skip(f"this file system keeps no access lists: {listed.stderr.strip()}")
    assert folder.stat().st_mode & 0o070 == 0o070, "the list's mask does not show in the group bits"
    state = folder if opened == "state folder" else folder / "state"
    try:
        started = start(box, "--state-dir", state)
    finally:
        kill_every_recorded_service(folder)
    assert started.returncode == 1, started.stdout
    refusal = f"{folder} can be changed by other users" if opened == "state folder" else \
        f"is inside {folder}, which other users can change"
    assert refusal in started.stderr, started.stderr
    assert not list(folder.iterdir()), "start.sh wrote into a folder others can change"


# What a user's file given as --env-file holds: (name, text or None for a copy of start.sh's record with a
# line added, whether it is a link to the user's file).
NOT_A_RECORD = [
    ("notes", "buy milk\ncall the bank\n", False),
    ("looks like a record", "port=1\nca=none\npid=1\n", False),
    ("a record with a line added", None, False),
    ("a link to the user's notes", "buy milk\n", True),
]


@pytest.mark.parametrize("script", ["start.sh", "stop.sh"])
@pytest.mark.parametrize("name, text, link", NOT_A_RECORD, ids=[row[0] for row in NOT_A_RECORD])
def test_a_file_start_sh_did_not_write_is_neither_overwritten_nor_deleted(tmp_path, script, name, text, link):
    box = Sandbox(tmp_path)
    state = tmp_path / "state"
    try:
        if text is None:
            assert start(box, "--state-dir", state).returncode == 0
            text = (service_folder(state) / "service.env").read_text() + "rm -rf ~\n"
        users_file = box.home / "todo.txt"
        users_file.write_text(text)
        given = users_file
        if link:
            given = box.home / "service.env"
            given.symlink_to(users_file)
        done = (start if script == "start.sh" else stop)(box, "--state-dir", state, "--env-file", given)
        assert done.returncode == 1, done.stdout + done.stderr
        assert f"{given} is not a record of tests/service/start.sh" in done.stderr, done.stderr
        assert users_file.read_text() == text and given.exists()
        if script == "start.sh":
            assert "port=" not in done.stdout
        if name == "a record with a line added":
            assert alive(service_pid(state)), "the service the copy names was stopped"
    finally:
        kill_every_recorded_service(state, box.home)


def users_own_server(home: Path, tls: Path) -> list:
    program_file = home / "myapp" / "src" / "server.mjs"
    program_file.parent.mkdir(parents=True)
    program_file.write_text("setInterval(() => {}, 1000);\n")
    return ["node", str(program_file)]


def one_with_the_services_command_line(home: Path, tls: Path) -> list:
    return ["bash", "-c", "while :; do sleep 0.1; done", "src/server.mjs", "--state-dir", str(tls)]


# The program the kernel gave the dead service's process id to: the user's own Node.js server.mjs, and one whose
# command line is the service's (another service of that folder, say), which only the start time tells apart.
PROGRAMS = {"the user's own server.mjs": users_own_server,
            "one with the service's command line": one_with_the_services_command_line}


@pytest.mark.parametrize("script", ["start.sh", "stop.sh", "remove.sh"])
@pytest.mark.parametrize("given_to", PROGRAMS)
def test_a_process_id_the_kernel_gave_to_another_program_names_no_service(tmp_path, script, given_to):
    """The service was killed and its process id went to another program: start.sh starts a service anew, stop.sh
    and remove.sh leave that program running."""
    box = Sandbox(tmp_path)
    state = tmp_path / "state"
    program = subprocess.Popen(PROGRAMS[given_to](box.home, service_folder(state) / "tls"), env=box.environment)
    try:
        assert start(box, "--state-dir", state).returncode == 0
        dead = service_pid(state)
        os.kill(dead, signal.SIGKILL)
        deadline = time.monotonic() + 30
        while alive(dead) and time.monotonic() < deadline:
            time.sleep(0.05)
        # The kernel handing the dead service's number to the user's program, stood in for by the record.
        record = service_folder(state) / "service.env"
        record.write_text(record.read_text().replace(f"pid={dead}\n", f"pid={program.pid}\n"))

        if script == "start.sh":
            started = start(box, "--state-dir", state)
            assert started.returncode == 0, started.stderr
            assert service_pid(state) not in (dead, program.pid) and alive(service_pid(state))
        elif script == "stop.sh":
            stopped = stop(box, "--state-dir", state)
            assert stopped.returncode == 0 and "was not running" in stopped.stdout, stopped.stdout + stopped.stderr
        else:
            removed = box.remove("--state-dir", state)
            assert removed.returncode == 0, removed.stdout + removed.stderr
            assert "stopped the local service" not in removed.stdout, removed.stdout
        time.sleep(0.2)
        assert program.poll() is None, "the program given the id was stopped"
    finally:
        program.kill()
        program.wait()
        kill_every_recorded_service(state)


def command_of(pid: int) -> bytes:
    """The command line of the process (nothing for one that has ended)."""
    try:
        return Path(f"/proc/{pid}/cmdline").read_bytes()
    except OSError:
        return b""


def test_a_record_that_cannot_be_written_leaves_no_service_running(tmp_path, script_environment):
    """A service that no record names could not be stopped by stop.sh or remove.sh: none is left running."""
    state = tmp_path / "state"
    started = subprocess.run(["bash", str(SERVICE_DIR / "start.sh"), "--state-dir", str(state), "--env-file",
                              str(tmp_path / "no-such-folder" / "service.env")], capture_output=True, text=True,
                             timeout=180, env=script_environment)
    left = [pid for pid in map(int, filter(str.isdigit, os.listdir("/proc"))) if str(state).encode() in command_of(pid)]
    for pid in left:
        os.kill(pid, signal.SIGKILL)
    assert not left, "a service that no record names was left running"
    assert started.returncode == 1 and "does not exist" in started.stderr, started.stderr
