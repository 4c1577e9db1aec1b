"""scripts/remove.sh undoes what the scripts set up, as the README's "Removing it" says: the local service is
stopped and its folder (with the test CA's keys) deleted, the driver's user and system data sources (by the
driver's name, its registered library's path or a library in the clone's build folder), the driver and a build
registered beside another installation's registration leave unixODBC's files (another driver's data source, and one
of another installation's library, stays), and the build folder, the service's npm packages and the driver's token
caches are deleted, while the user's files beside those caches and the compiler cache stay. Run on a copy of the repo's scripts, with the ODBC set-up in a private folder laid out as the README's
recipe; it must not stop half way without a home folder, nor act on what another user wrote."""

import os
import shutil
import signal
import subprocess
import time
from pathlib import Path

import pytest

from conftest import (DRIVER_NAME, REPO_ROOT, SERVICE_DIR, alive, driver_library_at, private_folders,
                      with_stand_in_databases)
from users_own_files import SQLITE_REGISTRATION, USERS_DATA_SOURCE, UsersOwnFiles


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
    pid = service_pid(state)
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
    assert list((service_folder(state) / "tls").iterdir()), "the service keeps its keys in its folder"
    removed = box.remove("--state-dir", state)
    assert removed.returncode == 0, removed.stdout + removed.stderr
    text = (box.private / "user-odbc.ini").read_text()
    assert "[ByPath]" not in text and "[Other]" in text
    assert not state.exists() and f"deleted {state}" in removed.stdout

    again = box.remove("--state-dir", state)
    assert again.returncode == 0, again.stderr
    assert "unregistered the driver" not in again.stdout and "was not registered" in again.stdout


def test_a_data_source_of_another_installation_stays_and_is_named(tmp_path):
    """Only the data sources of this set-up go: by the driver's name, by the library it is registered with or by
    a library in this clone's build folder. One naming another installation's library keeps every setting."""
    box = Sandbox(tmp_path)
    assert box.run(box.repo / "scripts" / "register-driver.sh", box.library).returncode == 0
    vendor = ("Driver=/opt/vendor/lib/liblumaraodbc.so\nDescription=production\nZuroRegion=eu-west-1\n"
              "Workgroup=finance\n")
    user_text = (f"[prod-lumara]\n{vendor}\n[Mine]\nDriver={DRIVER_NAME}\n\n"
                 f"[OtherBuild]\nDriver={box.repo}/build/dev/src/liblumaraodbc.so\n")
    (box.private / "user-odbc.ini").write_text(user_text)
    (box.private / "odbc.ini").write_text(f"[vendor-shared]\n{vendor}")
    removed = box.remove()
    assert removed.returncode == 0, removed.stdout + removed.stderr

    user_file = (box.private / "user-odbc.ini").read_text()
    assert f"[prod-lumara]\n{vendor}" in user_file, user_file
    assert "[Mine]" not in user_file and "[OtherBuild]" not in user_file, user_file
    assert (box.private / "odbc.ini").read_text() == f"[vendor-shared]\n{vendor}"
    for line in ('kept the user data source "prod-lumara": it names the library /opt/vendor/lib/liblumaraodbc.so',
                 'odbcinst -u -s -h -n "prod-lumara"', 'kept the system data source "vendor-shared"',
                 'odbcinst -u -s -l -n "vendor-shared"', 'removed the data source "OtherBuild"'):
        assert line in removed.stdout, removed.stdout
    assert 'removed the data source "prod-lumara"' not in removed.stdout


def test_another_installations_registration_and_its_data_sources_stay(tmp_path):
    """The driver's name registered for a vendor's library, with data sources by that name and by that path, and
    no script of the project ever run: remove.sh leaves all of it byte for byte, and names each with the command
    that removes it."""
    box = Sandbox(tmp_path)
    vendor = "/opt/vendor/lib/liblumaraodbc.so"
    registry = f"[{DRIVER_NAME}]\nDescription=the vendor's package\nDriver={vendor}\nSetup={vendor}\n"
    user_text = (f"[prod]\nDriver={DRIVER_NAME}\nZuroRegion=eu-west-1\n\n[prod-path]\nDriver={vendor}\n"
                 "Workgroup=finance\n")
    (box.private / "odbcinst.ini").write_text(registry)
    (box.private / "user-odbc.ini").write_text(user_text)
    removed = box.remove()
    assert removed.returncode == 0, removed.stdout + removed.stderr
    assert (box.private / "odbcinst.ini").read_text() == registry
    assert (box.private / "user-odbc.ini").read_text() == user_text
    shown = " ".join(removed.stdout.split())
    for line in (f'kept the user data source "prod": it uses "{DRIVER_NAME}" as registered in '
                 f'{box.private}/odbcinst.ini, for the library {vendor}', 'odbcinst -u -s -h -n "prod"',
                 f'kept the user data source "prod-path": it names the library {vendor}',
                 f'kept the registration of "{DRIVER_NAME}" in {box.private}/odbcinst.ini: it names the library '
                 f'{vendor}', f'odbcinst -u -d -n "{DRIVER_NAME}"'):
        assert line in shown, shown
    assert "removed the data source" not in shown and "unregistered" not in shown, shown


def test_without_a_home_folder_nothing_is_done_by_half(tmp_path):
    if os.geteuid() != 0:
        pytest.skip("a stand-in password database needs root")
    box = Sandbox(tmp_path)
    assert box.run(box.repo / "scripts" / "register-driver.sh", box.library).returncode == 0
    # HOME unset or empty: the password database's home is used (a stand-in here, in a mount namespace of the
    # test's own); without one there either, nothing is changed.
    homeless = with_stand_in_databases(tmp_path, passwd=f"me:x:{os.getuid()}:{os.getgid()}::/no/such/home:/bin/sh\n")
    refused = box.remove(prefix=homeless, HOME=None)
    assert refused.returncode == 1 and "home folder is not known" in refused.stderr, refused.stderr
    assert "unbound variable" not in refused.stderr
    assert f"[{DRIVER_NAME}]" in (box.private / "odbcinst.ini").read_text(), "something was unregistered"

    at_home = with_stand_in_databases(tmp_path, passwd=f"me:x:{os.getuid()}:{os.getgid()}::{box.home}:/bin/sh\n")
    removed = box.remove(prefix=at_home, HOME="")
    assert removed.returncode == 0, removed.stdout + removed.stderr
    assert not (box.home / ".lumara-odbc").exists(), removed.stdout + removed.stderr


# The driver's own files in its token-cache folder: a cache file per sign-in (the key in decimal, the cache's name,
# ".json") and the salt of the keys.
DRIVERS_CACHE_FILES = ("18446744073709551615_odbc_azure.json", "42_oidc_config.json",
                       "7_odbc_lorvik_hubra_credentials.json", ".key-salt")


def test_the_users_files_in_the_token_cache_folder_stay(tmp_path):
    """A user who made ~/.lumara-odbc with a plain mkdir and keeps files of theirs there (their ODBC files, notes,
    a folder, a file named much like a cache file), as well as the README's private folder: remove.sh deletes the
    driver's token caches and their salt alone, keeps the folder and says so. Once nothing else is left there, the
    folder goes."""
    box = Sandbox(tmp_path)
    users = UsersOwnFiles(box.home)
    box.environment.update(users.environment())
    (users.cache_folder / "2024_report.json").write_text("the user's own report\n")
    for name in DRIVERS_CACHE_FILES:
        (users.cache_folder / name).write_text("{}")
        (users.cache_folder / name).chmod(0o600)
    assert box.run(box.repo / "scripts" / "register-driver.sh", box.library).returncode == 0

    removed = box.remove()
    assert removed.returncode == 0, removed.stdout + removed.stderr
    assert users.changed() == [], removed.stdout
    assert sorted(path.name for path in users.cache_folder.iterdir()) == \
        ["2024_report.json", "notes.txt", "odbcinst.ini", "projects", "user-odbc.ini"], removed.stdout
    assert f"kept {users.cache_folder}: it holds files that are not the driver's" in removed.stdout, removed.stdout
    assert f"deleted {users.cache_folder}" not in removed.stdout

    shutil.rmtree(users.cache_folder)
    users.cache_folder.mkdir(mode=0o700)
    for name in DRIVERS_CACHE_FILES:
        (users.cache_folder / name).write_text("{}")
    again = box.remove()
    assert again.returncode == 0, again.stdout + again.stderr
    assert not users.cache_folder.exists() and f"deleted {users.cache_folder}" in again.stdout, again.stdout


# What a user may have at the token-cache folder's name that is no folder the driver keeps caches in (it refuses a
# link there): each stays, with what it leads to.
NO_CACHE_FOLDERS = {
    "a link to a folder of the user's": lambda home: (home / ".lumara-odbc").symlink_to(home / "lumara-odbc"),
    "a file of the user's": lambda home: (home / ".lumara-odbc").write_text("the user's own file\n"),
}


@pytest.mark.parametrize("case", NO_CACHE_FOLDERS)
def test_what_is_no_cache_folder_stays(tmp_path, case):
    box = Sandbox(tmp_path)
    users = UsersOwnFiles(box.home)
    shutil.rmtree(users.cache_folder)
    NO_CACHE_FOLDERS[case](box.home)
    for name in DRIVERS_CACHE_FILES:
        (users.odbc / name).write_text("{}")
    before = os.lstat(users.cache_folder)
    box.environment.update(users.environment())
    removed = box.remove()
    assert removed.returncode == 0, removed.stdout + removed.stderr
    after = os.lstat(users.cache_folder)
    assert (after.st_ino, after.st_mode) == (before.st_ino, before.st_mode), removed.stdout
    assert all((users.odbc / name).exists() for name in DRIVERS_CACHE_FILES), removed.stdout
    assert users.changed(*(path for path in users.before if users.cache_folder in path.parents)) == []
    assert f"kept {users.cache_folder}: it is no folder of yours" in removed.stdout, removed.stdout


# The registration of the name register-driver.sh suggests beside another installation's: its library, and whether
# remove.sh takes it away (with the data source that names it).
BESIDE = f"{DRIVER_NAME} (dev)"
BESIDE_REGISTRATIONS = {"this clone's build": True, "another installation's library": False}


@pytest.mark.parametrize("library", BESIDE_REGISTRATIONS)
def test_the_registration_beside_another_installations_goes_when_it_is_this_clones(tmp_path, library):
    """The vendor's registration of the driver's name, which the user's [prod] uses, in the README's private
    folder: register-driver.sh refuses to replace it and suggests registering this build beside it under another
    name, which the user does, with a data source of theirs naming it. remove.sh unregisters that one and its data
    source as it would the driver's own; the vendor's registration and every file of the user's stay byte for
    byte. A registration of that name for another installation's library stays, and is named."""
    box = Sandbox(tmp_path)
    vendor = "/opt/vendor/lib/liblumaraodbc.so"
    registry = (f"{SQLITE_REGISTRATION}[{DRIVER_NAME}]\nDescription=the vendor's package\nDriver={vendor}\n"
                f"Setup={vendor}\n\n")
    users = UsersOwnFiles(box.home, registry=registry,
                          data_sources=f"[prod]\nDriver={DRIVER_NAME}\n\n{USERS_DATA_SOURCE}")
    box.environment.update(users.environment())
    register = box.repo / "scripts" / "register-driver.sh"
    refused = box.run(register, box.library)
    assert refused.returncode == 1 and f'--name "{BESIDE}"' in refused.stderr, refused.stdout + refused.stderr
    if BESIDE_REGISTRATIONS[library]:
        assert box.run(register, "--name", BESIDE, box.library).returncode == 0
    else:
        with open(users.registry, "a") as file:
            file.write(f"[{BESIDE}]\nDriver=/opt/other/lib/liblumaraodbc.so\n")
    with open(users.user_data_sources, "a") as file:
        file.write(f"[dev]\nDriver={BESIDE}\n")

    removed = box.remove()
    assert removed.returncode == 0, removed.stdout + removed.stderr
    shown = " ".join(removed.stdout.split())
    if BESIDE_REGISTRATIONS[library]:
        assert users.changed() == [], shown
        assert f'unregistered the driver "{BESIDE}"' in shown and 'removed the data source "dev"' in shown, shown
    else:
        assert users.changed(users.registry, users.user_data_sources) == [], shown
        assert users.registry.read_bytes() == users.before[users.registry] + \
            f"[{BESIDE}]\nDriver=/opt/other/lib/liblumaraodbc.so\n".encode()
        assert users.user_data_sources.read_bytes() == users.before[users.user_data_sources] + \
            f"[dev]\nDriver={BESIDE}\n".encode()
        for line in (f'kept the registration of "{BESIDE}" in {users.registry}: it names the library '
                     "/opt/other/lib/liblumaraodbc.so", f'kept the user data source "dev": it uses "{BESIDE}"'):
            assert line in shown, shown
    assert f'kept the registration of "{DRIVER_NAME}"' in shown and 'kept the user data source "prod"' in shown


def service_folder(state) -> Path:
    """The folder of the service's own that start.sh makes inside the state folder it is given."""
    return state / "lumara-local-service"


def service_record(record: Path) -> dict:
    """The values of start.sh's record of the service it started (its first line, a comment, says what it is)."""
    return dict(line.split("=", 1) for line in record.read_text().splitlines() if not line.startswith("#"))


def service_pid(state) -> int:
    return int(service_record(service_folder(state) / "service.env")["pid"])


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


def test_a_folder_without_the_services_files_is_refused_before_anything_is_changed(tmp_path):
    """A folder given as a state folder (a default one that holds none of the service's files is nothing to
    clear: see test_state_folders_the_scripts_did_not_make.py)."""
    box = Sandbox(tmp_path)
    assert box.run(box.repo / "scripts" / "register-driver.sh", box.library).returncode == 0
    folder = tmp_path / "mydocs"
    folder.mkdir(parents=True)
    (folder / "notes.txt").write_text("the user's own notes\n")
    refused = box.remove("--state-dir", folder)
    assert refused.returncode != 0, refused.stdout
    assert f"{folder} holds none of the local service's files" in refused.stderr, refused.stderr
    assert (folder / "notes.txt").read_text() == "the user's own notes\n"
    assert f"[{DRIVER_NAME}]" in (box.private / "odbcinst.ini").read_text(), "the driver was unregistered"
    assert (box.home / ".lumara-odbc").exists() and (box.repo / "build").exists()


def test_a_state_folder_given_that_is_not_there_is_named(tmp_path):
    """A mistyped --state-dir may leave the service of the folder meant running with its keys: the run says so."""
    box = Sandbox(tmp_path)
    missing = tmp_path / "lumara-state-mistyped"
    removed = box.remove("--state-dir", missing)
    assert removed.returncode == 0, removed.stderr
    assert f"there is no folder {missing}: no service of it was stopped" in removed.stderr, removed.stderr


# A size alone is a setting a user may have written too: it stays like any other.
@pytest.mark.parametrize("settings", ["max_size = 1.0G\ncompression_level = 3\n", "max_size = 5G\n"])
def test_the_compiler_cache_and_the_users_settings_stay(tmp_path, settings):
    """~/.ccache is the compiler cache every project of the user shares: building points it there without
    changing its settings, and removing leaves the cache and its settings."""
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


# A user's own files whose names are those the service's files have, beside a file of another name.
USERS_NAMESAKES = {
    "service.log": "the user's own log\n",
    "service.out": "the user's own output\n",
    "service.env": "the user's own settings\n",
    "tls/ca.pem": "the user's own CA certificate\n",
    "tls/server.key": "the user's own server key\n",
    "tls/server.pem": "the user's own server certificate\n",
    "notes.txt": "the user's own notes\n",
}


def user_files(folder: Path) -> dict:
    return {str(path.relative_to(folder)): path.read_text() for path in sorted(folder.rglob("*")) if path.is_file()}


def plant_namesakes(folder: Path) -> None:
    for name, text in USERS_NAMESAKES.items():
        (folder / name).parent.mkdir(parents=True, exist_ok=True)
        (folder / name).write_text(text)


def test_a_users_files_named_as_the_services_stay_through_start_and_remove(tmp_path):
    """local-service-connection.sh given a folder of the user's that holds files named as the service's: the
    service's own files go into a folder of their own there, and remove.sh deletes only those."""
    box = Sandbox(tmp_path)
    assert box.run(box.repo / "scripts" / "register-driver.sh", box.library).returncode == 0
    mine = box.home / "myapp"
    plant_namesakes(mine)
    try:
        shown = box.run(box.repo / "scripts" / "local-service-connection.sh", "--state-dir", mine, "--quiet")
        assert shown.returncode == 0, shown.stdout + shown.stderr
        assert {name: user_files(mine).get(name) for name in USERS_NAMESAKES} == USERS_NAMESAKES, \
            "a user's file was overwritten"
        assert (service_folder(mine) / "tls" / "ca.pem").exists()
        pid = service_pid(mine)
        removed = box.remove("--state-dir", mine)
        assert removed.returncode == 0, removed.stdout + removed.stderr
        assert not alive(pid)
    finally:
        record = service_folder(mine) / "service.env"
        if record.exists() and alive(int(service_record(record)["pid"])):
            os.kill(int(service_record(record)["pid"]), signal.SIGKILL)
    assert user_files(mine) == USERS_NAMESAKES, removed.stdout
    assert f"kept {mine}" in removed.stdout, removed.stdout


def test_a_users_files_named_as_the_services_in_a_folder_it_never_used_are_refused(tmp_path):
    box = Sandbox(tmp_path)
    mine = box.home / "myapp"
    plant_namesakes(mine)
    refused = box.remove("--state-dir", mine)
    assert refused.returncode == 1, refused.stdout
    assert f"{mine} holds none of the local service's files" in refused.stderr, refused.stderr
    assert user_files(mine) == USERS_NAMESAKES


def start_the_old_way(box, state: Path) -> subprocess.Popen:
    """A service as start.sh started one before the service's files had a folder of their own: its record,
    output, log and TLS folder directly in the state folder, and its process known by its id alone."""
    with open(state / "service.out", "w") as out, open(state / "service.log", "w") as log:
        process = subprocess.Popen(
            ["setsid", "node", "--expose-gc", str(box.repo / "tests" / "service" / "src" / "server.mjs"), "--detach",
             "--state-dir", str(state / "tls"), "--port", "0"], stdin=subprocess.DEVNULL, stdout=out, stderr=log,
            env={**box.environment, "LUMARA_OBJECT_STORE_DIR": str(state)})
    deadline = time.monotonic() + 120
    while "ca=" not in (state / "service.out").read_text():
        assert process.poll() is None and time.monotonic() < deadline, (state / "service.log").read_text()
        time.sleep(0.05)
    port = (state / "service.out").read_text().splitlines()[0]
    record = state / "service.env"
    record.write_text(f"port={port}\nca={state}/tls/ca.pem\nstate={state}\npid={process.pid}\n"
                      f"url=https://127.0.0.1:{port}\n")
    record.chmod(0o600)
    return process


# What happens to a folder laid out the old way: (the command, whether the service there is running, what its
# log holds, the entries left in the folder).
OLD_LAYOUT = [
    ("remove.sh", True, "", ["notes.txt"]),
    ("remove.sh", False, "", ["notes.txt"]),
    # A log with lines in it may be the user's own: it stays, and so does the folder.
    ("remove.sh", False, "local service: something went wrong\n", ["notes.txt", "service.log"]),
    ("stop.sh", True, "", ["notes.txt", "service.log", "service.out", "tls"]),
]


@pytest.mark.parametrize("command, running, log, left", OLD_LAYOUT)
def test_a_folder_laid_out_the_old_way_is_stopped_and_cleared(tmp_path, command, running, log, left):
    box = Sandbox(tmp_path)
    state = tmp_path / "work"
    state.mkdir()
    (state / "notes.txt").write_text("the user's own notes\n")
    process = start_the_old_way(box, state)
    try:
        if not running:
            process.kill()
            process.wait()
        (state / "service.log").write_text(log)
        # start.sh finds the running service of that folder rather than start a second one.
        again = box.run(box.repo / "tests" / "service" / "start.sh", "--state-dir", state)
        if running:
            assert again.returncode == 0 and f"port={service_record(state / 'service.env')['port']}" in again.stdout
            assert not service_folder(state).exists(), again.stdout
        else:
            assert again.returncode == 0, again.stderr
            assert box.run(box.repo / "tests" / "service" / "stop.sh", "--state-dir", state).returncode == 0
        done = box.remove("--state-dir", state) if command == "remove.sh" else \
            box.run(box.repo / "tests" / "service" / "stop.sh", "--state-dir", state)
        assert done.returncode == 0, done.stdout + done.stderr
        process.wait(timeout=10)
        if running:
            assert f"stopped the local service (pid {process.pid})" in done.stdout, done.stdout
    finally:
        process.kill()
        process.wait()
    assert sorted(path.name for path in state.iterdir()) == left, done.stdout
    assert (state / "notes.txt").read_text() == "the user's own notes\n"
    if command == "stop.sh":
        assert sorted(path.name for path in (state / "tls").iterdir()) == \
            ["ca.key", "ca.pem", "ca.srl", "server.csr", "server.ext", "server.key", "server.pem"]
