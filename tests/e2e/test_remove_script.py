"""scripts/remove.sh undoes what the scripts set up, as the README's "Removing it" says: the local service is
stopped and its folder (with the test CA's keys) deleted, the driver's user and system data sources (by the
driver's name or its library's path) and the driver leave unixODBC's files (another driver's data source
stays), and the build folder, the service's npm packages, the token caches and the compiler cache are
deleted. Run on a copy of the repo's scripts, with the ODBC set-up in a private folder laid out as the README's
recipe; it must not stop half way without a home folder, nor act on what another user wrote."""

import os
import shutil
import signal
import subprocess
import time
from pathlib import Path

import pytest

from conftest import DRIVER_NAME, REPO_ROOT, SERVICE_DIR, driver_library_at, private_folders
from test_local_service_stops import alive


class Sandbox:
    """A copy of the scripts and the service, a home, temporary and runtime folder and a private ODBC set-up."""

    def __init__(self, tmp_path):
        self.repo = tmp_path / "repo"
        shutil.copytree(REPO_ROOT / "scripts", self.repo / "scripts")
        shutil.copytree(SERVICE_DIR, self.repo / "tests" / "service", ignore=shutil.ignore_patterns("node_modules"))
        (self.repo / "tests" / "service" / "node_modules").symlink_to(SERVICE_DIR / "node_modules")
        (self.repo / "build" / "release" / "src").mkdir(parents=True)
        self.library = driver_library_at(self.repo / "build" / "release" / "src" / "liblumaraodbc.so")
        self.environment = {**private_folders(tmp_path), "ODBCSYSINI": str(tmp_path / "odbc"),
                            "ODBCINI": str(tmp_path / "odbc" / "user-odbc.ini")}
        self.home = tmp_path / "home"
        (self.home / ".lumara-odbc").mkdir()
        self.private = tmp_path / "odbc"
        self.private.mkdir()
        for name in ("ODBCINSTINI", "LD_PRELOAD", "CCACHE_DIR"):
            self.environment.pop(name, None)

    def run(self, *command, prefix=(), **changes):
        environment = {key: value for key, value in {**self.environment, **changes}.items() if value is not None}
        return subprocess.run([*prefix, "bash", *map(str, command)], capture_output=True, text=True, timeout=180,
                              env=environment)

    def remove(self, *arguments, prefix=(), **changes):
        return self.run(self.repo / "scripts" / "remove.sh", *arguments, prefix=prefix, **changes)


def test_remove_stops_the_service_unregisters_the_driver_and_deletes_what_was_built(tmp_path):
    box = Sandbox(tmp_path)
    assert box.run(box.repo / "scripts" / "register-driver.sh", box.library).returncode == 0
    (box.private / "user-odbc.ini").write_text(f"[Mine]\nDriver={DRIVER_NAME}\n\n[Other]\nDriver=Another Driver\n")
    (box.private / "odbc.ini").write_text(f"[Shared]\nDriver={DRIVER_NAME}\n")
    state = tmp_path / "service"
    assert box.run(box.repo / "tests" / "service" / "start.sh", "--state-dir", state).returncode == 0
    pid = int(dict(line.split("=", 1) for line in (state / "service.env").read_text().splitlines())["pid"])
    try:
        removed = box.remove("--state-dir", state)
        assert removed.returncode == 0, removed.stdout + removed.stderr
        assert not alive(pid)
        assert f"stopped the local service (pid {pid})" in removed.stdout
    finally:
        if alive(pid):
            subprocess.run(["kill", "-KILL", str(pid)], check=False)

    assert "[Mine]" not in (box.private / "user-odbc.ini").read_text()
    assert "[Other]" in (box.private / "user-odbc.ini").read_text()
    assert "[Shared]" not in (box.private / "odbc.ini").read_text()
    assert f"[{DRIVER_NAME}]" not in (box.private / "odbcinst.ini").read_text()
    assert not (box.repo / "build").exists() and not (box.repo / "tests" / "service" / "node_modules").exists()
    assert not (box.home / ".lumara-odbc").exists()
    assert (box.repo / "scripts" / "remove.sh").exists() and (SERVICE_DIR / "node_modules").is_dir()
    for line in ('removed the data source "Mine"', 'removed the data source "Shared"',
                 f'unregistered the driver "{DRIVER_NAME}"', "The Debian packages"):
        assert line in removed.stdout, removed.stdout


def test_data_sources_by_library_path_and_the_service_folders_go_too(tmp_path):
    box = Sandbox(tmp_path)
    assert box.run(box.repo / "scripts" / "register-driver.sh", box.library).returncode == 0
    (box.private / "user-odbc.ini").write_text(f"[ByPath]\nDriver={box.library}\n\n[Other]\nDriver=/x/libother.so\n")
    state = tmp_path / "service"
    assert box.run(box.repo / "tests" / "service" / "start.sh", "--state-dir", state).returncode == 0
    assert list((state / "tls").iterdir()), "the service keeps its keys in its folder"
    removed = box.remove("--state-dir", state)
    assert removed.returncode == 0, removed.stdout + removed.stderr
    text = (box.private / "user-odbc.ini").read_text()
    assert "[ByPath]" not in text and "[Other]" in text
    assert not state.exists() and f"deleted {state}" in removed.stdout

    again = box.remove("--state-dir", state)
    assert again.returncode == 0, again.stderr
    assert "unregistered the driver" not in again.stdout and "was not registered" in again.stdout


def test_without_a_home_folder_nothing_is_done_by_half(tmp_path):
    if os.geteuid() != 0:
        pytest.skip("a stand-in password database needs root")
    box = Sandbox(tmp_path)
    assert box.run(box.repo / "scripts" / "register-driver.sh", box.library).returncode == 0
    # HOME unset or empty: the password database's home is used (a stand-in here, in a mount namespace of the
    # test's own); without one there either, nothing is changed.
    passwd = tmp_path / "passwd"
    bind = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
            'mount --bind "$0" /etc/passwd && exec "$@"', str(passwd)]
    passwd.write_text(f"me:x:{os.getuid()}:{os.getgid()}::/no/such/home:/bin/sh\n")
    refused = box.remove(prefix=bind, HOME=None)
    assert refused.returncode == 1 and "home folder is not known" in refused.stderr, refused.stderr
    assert "unbound variable" not in refused.stderr
    assert f"[{DRIVER_NAME}]" in (box.private / "odbcinst.ini").read_text(), "something was unregistered"

    passwd.write_text(f"me:x:{os.getuid()}:{os.getgid()}::{box.home}:/bin/sh\n")
    removed = box.remove(prefix=bind, HOME="")
    assert removed.returncode == 0, removed.stdout + removed.stderr
    assert not (box.home / ".lumara-odbc").exists()


def service_pid(state) -> int:
    return int(dict(line.split("=", 1) for line in (state / "service.env").read_text().splitlines())["pid"])


def default_state_folder(box):
    return Path(box.environment["XDG_RUNTIME_DIR"]) / f"lumara-service-{os.getuid()}"


@pytest.mark.parametrize("where", ["given", "default"])
@pytest.mark.parametrize("service", ["running", "killed"])
def test_a_state_folder_keeps_what_the_service_did_not_make(tmp_path, where, service):
    """As a user runs it: local-service-connection.sh (here start.sh) on a folder that already held their work,
    then the remove.sh command it printed. Only the service's files go; the folder stays with the user's."""
    box = Sandbox(tmp_path)
    state = tmp_path / "work" if where == "given" else default_state_folder(box)
    (state / "notes").mkdir(parents=True)
    (state / "report.txt").write_text("the user's own report\n")
    (state / "notes" / "monday.txt").write_text("the user's own notes\n")
    given = ["--state-dir", state] if where == "given" else []
    started = box.run(box.repo / "tests" / "service" / "start.sh", *given)
    assert started.returncode == 0, started.stderr
    pid = service_pid(state)
    try:
        if service == "killed":
            os.kill(pid, signal.SIGKILL)
        removed = box.remove(*given)
        assert removed.returncode == 0, removed.stdout + removed.stderr
        assert not alive(pid)
    finally:
        if alive(pid):
            os.kill(pid, signal.SIGKILL)
    assert sorted(path.name for path in state.iterdir()) == ["notes", "report.txt"], removed.stdout
    assert (state / "report.txt").read_text() == "the user's own report\n"
    assert (state / "notes" / "monday.txt").read_text() == "the user's own notes\n"
    assert f"kept {state}" in removed.stdout, removed.stdout
    assert not list(tmp_path.rglob("lumara-object-store-*")), "the service's object store was left behind"


@pytest.mark.parametrize("where", ["given", "default"])
def test_a_folder_without_the_services_files_is_refused_before_anything_is_changed(tmp_path, where):
    box = Sandbox(tmp_path)
    assert box.run(box.repo / "scripts" / "register-driver.sh", box.library).returncode == 0
    folder = tmp_path / "mydocs" if where == "given" else default_state_folder(box)
    folder.mkdir(parents=True)
    (folder / "notes.txt").write_text("the user's own notes\n")
    refused = box.remove(*(["--state-dir", folder] if where == "given" else []))
    assert refused.returncode != 0, refused.stdout
    assert f"{folder} holds none of the local service's files" in refused.stderr, refused.stderr
    assert (folder / "notes.txt").read_text() == "the user's own notes\n"
    assert f"[{DRIVER_NAME}]" in (box.private / "odbcinst.ini").read_text(), "the driver was unregistered"
    assert (box.home / ".lumara-odbc").exists() and (box.repo / "build").exists()


@pytest.mark.parametrize("settings, kept", [
    ("max_size = 1.0G\ncompression_level = 3\n", True),
    # What scripts/build.sh once wrote into a cache of its own making: its setting, and nothing of the user's.
    ("max_size = 5G\n", False),
])
def test_the_compiler_cache_and_the_users_settings_stay(tmp_path, settings, kept):
    """~/.ccache is the compiler cache every project of the user shares: building points it there without
    changing its settings, and removing leaves the cache; a ccache.conf holding only what build.sh wrote goes."""
    box = Sandbox(tmp_path)
    cache = box.home / ".ccache"
    (cache / "a" / "b").mkdir(parents=True)
    (cache / "a" / "b" / "0123456789abcdefR").write_bytes(b"a compiled unit of another project")
    (cache / "ccache.conf").write_text(settings)
    stand_ins = tmp_path / "stand-ins"
    stand_ins.mkdir()
    # cmake as build.sh runs it: the size the compiler cache has for this project's build is noted.
    (stand_ins / "cmake").write_text(f"#!/bin/sh\nccache -p | grep max_size >>'{tmp_path / 'seen'}'\n")
    (stand_ins / "cmake").chmod(0o755)
    built = box.run(box.repo / "scripts" / "build.sh", box.repo / "build" / "dev",
                    PATH=f"{stand_ins}:{os.environ['PATH']}")
    assert built.returncode == 0, built.stderr
    assert (cache / "ccache.conf").read_text() == settings, "building changed the user's compiler cache settings"
    assert f"({cache / 'ccache.conf'}) max_size" in (tmp_path / "seen").read_text(), "a size not the user's"

    removed = box.remove()
    assert removed.returncode == 0, removed.stdout + removed.stderr
    assert (cache / "a" / "b" / "0123456789abcdefR").read_bytes() == b"a compiled unit of another project"
    assert (cache / "ccache.conf").exists() == kept
    if kept:
        assert (cache / "ccache.conf").read_text() == settings
    assert f"kept the compiler cache {cache}" in removed.stdout, removed.stdout


@pytest.mark.skipif(os.geteuid() != 0, reason="a folder of another user needs root to make")
def test_a_service_record_another_user_could_have_written_stops_nothing(tmp_path):
    box = Sandbox(tmp_path)
    # One of this user's processes whose command line looks like the service's.
    victim = subprocess.Popen(["bash", "-c", 'exec -a "node src/server.mjs" sleep 60'])
    try:
        deadline = time.monotonic() + 10
        while "src/server.mjs" not in open(f"/proc/{victim.pid}/cmdline").read() and time.monotonic() < deadline:
            time.sleep(0.05)
        planted = tmp_path / "planted"
        planted.mkdir()
        (planted / "service.env").write_text(f"port=1\nca=/x\npid={victim.pid}\n")
        os.chown(planted / "service.env", 65534, 65534)
        os.chown(planted, 65534, 65534)
        removed = box.remove("--state-dir", planted)
        assert victim.poll() is None, "a process another user's record named was stopped"
        assert "not trusted to name a process to stop" in removed.stderr
        assert planted.exists(), "another user's folder was deleted"
    finally:
        victim.kill()
        victim.wait()
