"""The local service's scripts and the folders around them: tests/service/start.sh, stop.sh and scripts/remove.sh
name every folder by its whole path, found once when it is given; refuse a folder inside one another user can
change (who could swap it for a link between a check and a write); delete a folder only when start.sh made it,
and a file or object store only when what it holds shows it is the service's; and take a default folder that
holds none of the service's files for nothing to clear. Each test runs the scripts with a home, temporary and
runtime folder of its own, and plants the user's files first."""

import os
import shutil
import signal
import subprocess
from pathlib import Path

import pytest
from conftest import DRIVER_NAME, alive, driver_library_at
from test_remove_script import Sandbox, default_state_folder, service_folder, service_pid, start_the_old_way
from test_service_scripts_keep_a_users_files import contents, kill_every_recorded_service, plant, start, stop


def run_in(box, folder: Path, script: str, *arguments, timeout=180):
    """One of the service's scripts (or remove.sh) run from the working folder `folder`."""
    path = box.repo / ("tests/service" if script in ("start.sh", "stop.sh") else "scripts") / script
    return subprocess.run(["bash", str(path), *map(str, arguments)], capture_output=True, text=True,
                          timeout=timeout, env=box.environment, cwd=folder)


def printed(output: str) -> dict:
    return dict(line.split("=", 1) for line in output.splitlines() if "=" in line)


def copy_of_a_test_CA(folder: Path) -> Path:
    """A certificate of the service's test CA's name, as a user keeps a copy of one for TrustedCerts."""
    folder.mkdir(parents=True, exist_ok=True)
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-keyout", str(folder / "key-not-kept.pem"), "-out", str(folder / "ca.pem"), "-days", "1",
                    "-subj", "/CN=Lumara Local Service Test CA"], capture_output=True, check=True)
    (folder / "key-not-kept.pem").unlink()
    return folder / "ca.pem"


BACKUP = {"lumara-object-store-backup/orders.csv": "id,amount\n1,9.50\n"}


def test_a_copy_of_the_test_CA_shows_no_folder_to_be_the_services(tmp_path):
    """A project folder with a copy of the test CA (as TrustedCerts keeps one), an empty log, an output file and a
    backup folder whose name looks like an object store's: nothing there is the service's, and nothing goes."""
    box = Sandbox(tmp_path)
    project = box.home / "myproject"
    plant(project, {"app.py": "print('mine')\n", "service.log": "",
                    "service.out": f"8443\nca={project}/tls/ca.pem\n", **BACKUP})
    copy_of_a_test_CA(project / "tls")
    before = {path: path.read_bytes() for path in project.rglob("*") if path.is_file()}
    refused = box.remove("--state-dir", project)
    assert refused.returncode == 1, refused.stdout
    assert f"{project} holds none of the local service's files" in refused.stderr, refused.stderr
    assert {path: path.read_bytes() for path in project.rglob("*") if path.is_file()} == before


def test_an_old_layout_folder_keeps_a_folder_only_named_as_an_object_store(tmp_path):
    """A service as start.sh once ran it, in a folder that also holds the user's backup named as an object store:
    remove.sh clears the service's own files and object store, and the backup stays."""
    box = Sandbox(tmp_path)
    state = box.home / "work"
    state.mkdir()
    plant(state, BACKUP)
    process = start_the_old_way(box, state)
    try:
        stores = [path for path in state.glob("lumara-object-store-*") if path.name != "lumara-object-store-backup"]
        assert len(stores) == 1, stores
        process.kill()
        process.wait()
        removed = box.remove("--state-dir", state)
    finally:
        process.kill()
        process.wait()
    assert removed.returncode == 0, removed.stdout + removed.stderr
    assert contents(state) == BACKUP, removed.stdout
    assert not stores[0].exists()


def others_can_change(folder: Path, how: str) -> None:
    if how == "mode 0777":
        folder.chmod(0o777)
    else:
        os.chown(folder, 65534, 65534)


WAYS = [pytest.param("mode 0777", id="everyone-may-write-it"),
        pytest.param("another user's", id="another-users",
                     marks=pytest.mark.skipif(os.geteuid() != 0, reason="a folder of another user needs root"))]


@pytest.mark.parametrize("how", WAYS)
@pytest.mark.parametrize("script", ["start.sh", "stop.sh", "remove.sh"])
def test_a_folder_inside_one_others_can_change_is_refused(tmp_path, script, how):
    """A state folder of this user's alone (0700) inside a team folder another user can change: that user could
    swap it for a link to another folder of this user's between the scripts' check and their writes. Here the swap
    is made already, to the folder of another service of this user's: stop.sh and remove.sh would stop that one;
    start.sh would write into it. Each refuses, and the other service runs on."""
    box = Sandbox(tmp_path)
    own = box.home / "own"
    assert start(box, "--state-dir", own).returncode == 0
    other_service = service_pid(own)
    team = tmp_path / "team"
    team.mkdir()
    state = team / "lumara"
    state.symlink_to(own)
    others_can_change(team, how)
    try:
        done = run_in(box, tmp_path, script, "--state-dir", state)
        assert done.returncode == 1, done.stdout + done.stderr
        assert f"{state} is inside {team}, which other users can change" in done.stderr or \
            (script == "stop.sh" and "could have been written by another user" in done.stderr), done.stderr
        assert alive(other_service), "the service of the folder the link names was stopped"
        assert "port=" not in done.stdout
        if script == "start.sh":
            # Without the swap: a folder of its own there is refused before anything is written in it.
            state.unlink()
            state.mkdir(mode=0o700)
            again = run_in(box, tmp_path, script, "--state-dir", state)
            assert again.returncode == 1 and "which other users can change" in again.stderr, again.stderr
            assert not list(state.iterdir()), "start.sh wrote into the folder"
    finally:
        kill_every_recorded_service(own)


# A link in a team folder another user can change leads to this user's home: the folders named below it are this
# user's own, but the link can be swapped between the check and the writes. Each case: the script, its arguments
# (`team` the link, `home` the user's home, where another service of this user's runs in `own`).
BELOW_A_SWAPPABLE_LINK = {
    "start.sh, a state folder": ("start.sh", lambda team, home: ["--state-dir", team / "new"]),
    "start.sh, an env file": ("start.sh", lambda team, home: ["--state-dir", home / "s2", "--env-file",
                                                             team / "record.env"]),
    "stop.sh, a state folder": ("stop.sh", lambda team, home: ["--state-dir", team / "own"]),
    "stop.sh, an env file": ("stop.sh", lambda team, home: ["--env-file", service_folder(team / "own") / "service.env"]),
    "remove.sh, a state folder": ("remove.sh", lambda team, home: ["--state-dir", team / "own"]),
}


LINK_OF_ANOTHER_USER = pytest.param("a link of another user's in a sticky folder", id="another-users-link",
                                    marks=pytest.mark.skipif(os.geteuid() != 0, reason="another user's link needs root"))


@pytest.mark.parametrize("how", [*WAYS, LINK_OF_ANOTHER_USER])
@pytest.mark.parametrize("case", BELOW_A_SWAPPABLE_LINK)
def test_a_folder_below_a_link_others_can_swap_is_refused(tmp_path, case, how):
    """The path is looked at as given, not only once its links are resolved: resolved, every folder on it is this
    user's, and the scripts would write, stop and delete there (before: start.sh made ~/new or wrote ~/record.env,
    stop.sh and remove.sh stopped the service of ~/own)."""
    script, arguments = BELOW_A_SWAPPABLE_LINK[case]
    box = Sandbox(tmp_path)
    own = box.home / "own"
    assert start(box, "--state-dir", own).returncode == 0
    other_service = service_pid(own)
    team = tmp_path / "team"
    team.mkdir()
    (team / "lumara").symlink_to(box.home)
    if how == LINK_OF_ANOTHER_USER.values[0]:
        team.chmod(0o1777)
        os.lchown(team / "lumara", 65534, 65534)
        refusal = f"passes through {team}/lumara, a link of another user's"
    else:
        others_can_change(team, how)
        refusal = f"is inside {team}, which other users can change"
    home_before = sorted(box.home.iterdir())
    try:
        done = run_in(box, tmp_path, script, *arguments(team / "lumara", box.home))
        assert done.returncode == 1, done.stdout + done.stderr
        assert refusal in done.stderr, done.stderr
        assert alive(other_service), "the service of the folder the link leads to was stopped"
        assert sorted(box.home.iterdir()) == home_before, "a script wrote in the folder the link leads to"
    finally:
        kill_every_recorded_service(own, box.home / "s2", box.home / "new")


def test_a_folder_name_that_begins_with_a_dash_is_checked_too(tmp_path):
    box = Sandbox(tmp_path)
    (tmp_path / "-shared").mkdir()
    (tmp_path / "-shared").chmod(0o777)
    try:
        refused = run_in(box, tmp_path, "start.sh", "--state-dir", "-shared")
    finally:
        kill_every_recorded_service(tmp_path / "-shared")
    assert refused.returncode == 1, refused.stdout
    assert f"{tmp_path}/-shared can be changed by other users" in refused.stderr, refused.stderr
    assert not list((tmp_path / "-shared").iterdir())


def test_a_relative_state_folder_is_named_whole(tmp_path):
    """From ~/proj, --state-dir st: what start.sh prints (and local-service-connection.sh prints after it) works
    from any folder, and a record read from another working folder acts on its own state folder only."""
    box = Sandbox(tmp_path)
    proj, other = box.home / "proj", box.home / "other"
    proj.mkdir()
    other.mkdir()
    try:
        started = run_in(box, proj, "start.sh", "--state-dir", "st")
        assert started.returncode == 0, started.stderr
        assert printed(started.stdout)["state"] == str(proj / "st"), started.stdout
        assert printed(started.stdout)["ca"] == str(service_folder(proj / "st") / "tls" / "ca.pem"), started.stdout
        proj_pid = service_pid(proj / "st")
        assert box.run(box.repo / "scripts" / "register-driver.sh", box.library).returncode == 0
        shown = run_in(box, proj, "local-service-connection.sh", "--state-dir", "st", "--quiet")
        assert shown.returncode == 0, shown.stderr
        assert f";TrustedCerts={service_folder(proj / 'st')}/tls/ca.pem;" in shown.stdout, shown.stdout
        other_started = run_in(box, other, "start.sh", "--state-dir", "st")
        assert other_started.returncode == 0, other_started.stderr
        other_pid = service_pid(other / "st")
        other_stores = list(service_folder(other / "st").glob("lumara-object-store-*"))

        stopped = run_in(box, other, "stop.sh", "--env-file", service_folder(proj / "st") / "service.env")
        assert stopped.returncode == 0 and f"stopped the local service (pid {proj_pid})" in stopped.stdout, stopped
        assert alive(other_pid) and other_stores and all(path.is_dir() for path in other_stores), \
            "the object store of the working folder's service was deleted"
        # The state folder as printed names the service from any working folder.
        stopped = run_in(box, proj, "stop.sh", "--state-dir", printed(other_started.stdout)["state"])
        assert f"stopped the local service (pid {other_pid})" in stopped.stdout, stopped
    finally:
        kill_every_recorded_service(proj, other)


def test_stop_and_remove_take_a_relative_folder_from_where_they_run(tmp_path):
    """stop.sh and remove.sh given the relative names start.sh was given, from the same working folder."""
    box = Sandbox(tmp_path)
    proj = box.home / "proj"
    proj.mkdir()
    record = Path("st") / "lumara-local-service" / "service.env"
    try:
        for script, arguments in (("stop.sh", ["--env-file", record]), ("stop.sh", ["--state-dir", "st"]),
                                  ("remove.sh", ["--state-dir", "st"])):
            assert run_in(box, proj, "start.sh", "--state-dir", "st").returncode == 0
            pid = service_pid(proj / "st")
            done = run_in(box, proj, script, *arguments, timeout=60)
            assert done.returncode == 0, (script, arguments, done.stdout + done.stderr)
            assert f"stopped the local service (pid {pid})" in done.stdout and not alive(pid), done.stdout
        assert f"deleted {proj / 'st'}" in done.stdout and not (proj / "st").exists(), done.stdout
    finally:
        kill_every_recorded_service(proj)


# State folder names the scripts cannot keep: each case, the working folder (in ~/names), the --state-dir given and
# the reason said. The record of a service holds one value a line, and the service (Node.js) reads folder names
# as UTF-8 text.
UNRECORDABLE_NAMES = {
    "a line break inside": (".", "a\nb", "line break"),
    "a line break at its end": (".", "st\n", "line break"),
    "relative, from a folder with a line break": ("w\nx", "st", "line break"),
    "bytes that are not UTF-8": (".", os.fsdecode(b"c\xffd"), "not UTF-8"),
}


@pytest.mark.parametrize("case", UNRECORDABLE_NAMES)
def test_a_state_folder_name_the_record_cannot_hold_is_refused_before_anything_starts(tmp_path, case):
    """Before, a line break started a service that no script could stop (stop.sh: "not a record of
    tests/service/start.sh", the service running on), one at the name's end started it in the folder of the
    name without it, and bytes that are not UTF-8 had the service write in a folder of another name. Now start.sh
    makes nothing and starts nothing, and stop.sh and remove.sh name the same reason."""
    working, name, reason = UNRECORDABLE_NAMES[case]
    box = Sandbox(tmp_path)
    names = box.home / "names"
    (names / working).mkdir(parents=True, exist_ok=True)
    before = sorted(names.rglob("*"))
    try:
        for script in ("start.sh", "stop.sh", "remove.sh"):
            path = box.repo / ("tests/service" if script != "remove.sh" else "scripts") / script
            done = subprocess.run(["bash", str(path), "--state-dir", name], capture_output=True, text=True,
                                  errors="replace", timeout=180, env=box.environment, cwd=names / working)
            assert done.returncode == 1, (script, done.stdout + done.stderr)
            assert ": the state folder $'" in done.stderr and reason in done.stderr, done.stderr
            assert "port=" not in done.stdout, done.stdout
            assert sorted(names.rglob("*")) == before, f"{script} made or deleted a folder"
    finally:
        kill_every_recorded_service(names)


def test_an_env_file_of_another_state_folders_service_is_refused(tmp_path):
    box = Sandbox(tmp_path)
    a, b = box.home / "a", box.home / "b"
    try:
        assert start(box, "--state-dir", a).returncode == 0
        refused = start(box, "--state-dir", b, "--env-file", service_folder(a) / "service.env")
        assert refused.returncode == 1, refused.stdout
        assert f"records the running service of the state folder {a}, not of {b}" in refused.stderr, refused.stderr
        assert "port=" not in refused.stdout and alive(service_pid(a))
    finally:
        kill_every_recorded_service(a, b)


# The user's own folder named as the service's own, with the user's files of the service's names in it.
USERS_SERVICE_NAMESAKES = {"service.out": "the user's output\n", "service.log": "the user's log\n",
                           "tls/ca.key": "the user's CA key\n", "tls/server.pem": "the user's certificate\n"}


@pytest.mark.parametrize("mark", [None, "the user's own note\n"], ids=["no mark", "a mark of other text"])
def test_a_users_folder_named_as_the_services_own_is_left_alone(tmp_path, mark):
    box = Sandbox(tmp_path)
    state = box.home / "state"
    files = {**USERS_SERVICE_NAMESAKES, **({".lumara-local-service": mark} if mark else {})}
    plant(service_folder(state), files)
    try:
        refused = start(box, "--state-dir", state)
    finally:
        kill_every_recorded_service(state)
    assert refused.returncode == 1, refused.stdout
    assert f"{service_folder(state)} is not the local service's folder" in refused.stderr, refused.stderr
    assert contents(service_folder(state)) == files


@pytest.mark.parametrize("kind", ["an empty folder given", "an empty folder the service used",
                                  "an empty tls folder beside the service's"])
def test_a_users_empty_folders_stay(tmp_path, kind):
    box = Sandbox(tmp_path)
    state = box.home / "work2"
    state.mkdir()
    try:
        if kind == "an empty tls folder beside the service's":
            (state / "tls").mkdir()
        if kind != "an empty folder given":
            assert start(box, "--state-dir", state).returncode == 0
        removed = box.remove("--state-dir", state)
    finally:
        kill_every_recorded_service(state)
    assert removed.returncode == 0, removed.stdout + removed.stderr
    assert state.is_dir(), removed.stdout
    expected = ["tls"] if kind == "an empty tls folder beside the service's" else []
    assert sorted(path.name for path in state.iterdir()) == expected, removed.stdout
    assert f"deleted {state}" not in removed.stdout


@pytest.mark.parametrize("default", ["runtime", "demo"])
def test_a_default_folder_of_only_the_users_files_is_nothing_to_clear(tmp_path, default):
    """The note stays, and every run unregisters the driver all the same."""
    box = Sandbox(tmp_path)
    folder = default_state_folder(box) if default == "runtime" else box.private / "lumara-demo-service"
    plant(folder, {"note.txt": "the user's own note\n"})
    for run in ("first", "second"):
        # remove.sh deletes the build folder (and unregisters only a build of this clone): it is made again.
        library = box.repo / "build" / "release" / "src" / "liblumaraodbc.so"
        if not library.exists():
            library.parent.mkdir(parents=True)
            driver_library_at(library)
        assert box.run(box.repo / "scripts" / "register-driver.sh", library).returncode == 0
        removed = box.remove()
        assert removed.returncode == 0, (run, removed.stdout + removed.stderr)
        assert f"nothing of the local service's in {folder}" in removed.stdout, removed.stdout
        assert f"[{DRIVER_NAME}]" not in (box.private / "odbcinst.ini").read_text(), run
        assert contents(folder) == {"note.txt": "the user's own note\n"}


def test_a_state_folder_that_cannot_be_made_is_named_with_its_reason(tmp_path):
    box = Sandbox(tmp_path)
    refused = start(box, "--state-dir", "/proc/nonexistent/x")
    assert refused.returncode == 1, refused.stdout
    assert refused.stderr.startswith("start.sh: the state folder /proc/nonexistent/x cannot be made in /proc ("), \
        refused.stderr
    assert "mkdir:" not in refused.stderr, refused.stderr


def test_the_demos_build_log_is_made_anew_not_written_through_a_link(tmp_path):
    box = Sandbox(tmp_path)
    (box.repo / "scripts" / "install-deps.sh").write_text("echo 'installed (stand-in)'\n")
    (box.repo / "scripts" / "build.sh").write_text("echo '[1/1] Building (stand-in)'; exit 1\n")
    users_file = box.home / "notes.txt"
    users_file.write_text("the user's own notes\n")
    shutil.rmtree(box.repo / "build")
    (box.repo / "build" / "release").mkdir(parents=True)
    log = box.repo / "build" / "release" / "demo-build.log"
    log.symlink_to(users_file)
    failed = box.run(box.repo / "scripts" / "demo.sh")
    assert failed.returncode == 1 and "the build failed" in failed.stderr, failed.stdout + failed.stderr
    assert users_file.read_text() == "the user's own notes\n"
    assert not log.is_symlink() and "[1/1] Building (stand-in)" in log.read_text()
