"""scripts/local-service-connection.sh as a user runs it after the demo: it starts the local service, and the
connection string and data source it prints reach that service from pyodbc and isql without any other step, on
every transport (the CSV object work groups among them), each through the key the README names for it;
without the driver registered it says how to register it. The user's data sources keep their keys and their
mode, or the change is said, and a run that fails leaves no service of its own behind."""

import os
import re
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

from conftest import (DRIVER_NAME, REPO_ROOT, SERVICE_DIR, alive, driver_library, folder_another_user_reaches,
                      others_may_enter, private_folders)
from test_sign_in import pyodbc_query

THIS_FILE = __file__
SCRIPT = REPO_ROOT / "scripts" / "local-service-connection.sh"
README = REPO_ROOT / "README.md"


def endpoint_keys(text: str) -> set:
    return set(re.findall(r"\b(\w*EndpointOverride)\b", text))


def readme_transport_keys() -> set:
    """The keys the README says the printed string reaches the service's transports through."""
    text = " ".join(README.read_text().split())
    start = text.find("The printed string reaches every transport of the local service")
    assert start >= 0, "the README does not say which key each transport of the printed string needs"
    paragraph = text[start:text.index("`--dsn NAME`", start)]
    assert "the first value of a key stands" in paragraph, paragraph
    return endpoint_keys(paragraph)


def without_preload(environment: dict) -> dict:
    """Node and odbcinst load no driver: they need none of the sanitizer runtimes the tests preload."""
    return {key: value for key, value in environment.items() if key != "LD_PRELOAD"}


def run_script(environment: dict, *arguments: str) -> subprocess.CompletedProcess:
    return subprocess.run(["bash", str(SCRIPT), *arguments], env=without_preload(environment), capture_output=True,
                          text=True, timeout=180)


def test_the_printed_string_and_data_source_reach_the_service(odbc_sandbox, tmp_path):
    state = tmp_path / "service"
    environment = odbc_sandbox.environ()
    os.chmod(environment["ODBCINI"], 0o644)
    try:
        shown = run_script(environment, "--state-dir", str(state))
        assert shown.returncode == 0, shown.stdout + shown.stderr
        lines = shown.stdout.splitlines()
        text = lines[lines.index("Connection string:") + 1].strip()
        assert odbc_sandbox.call(THIS_FILE, "pyodbc_query", text) == [1]
        # The string and the data source carry every key the README names for a transport, the object store's
        # among them, and no other.
        named = readme_transport_keys()
        assert "StrovaEndpointOverride" in named, named
        assert endpoint_keys(text) == named, text
        data_source = open(environment["ODBCINI"]).read().split("[Lumara local service]", 1)[1].split("\n[")[0]
        assert endpoint_keys(data_source) == named, data_source
        # The work groups whose results are CSV objects in the object store, with the work group changed in
        # place as the text says, on the string and on the data source.
        uid, pwd = (text.split(f"{key}=", 1)[1].split(";", 1)[0] for key in ("UID", "PWD"))
        for work_group in ("duckdb-bucket", "trino-bucket"):
            for reached in (text.replace("Workgroup=primary", f"Workgroup={work_group}"),
                            f"DSN=Lumara local service;UID={uid};PWD={pwd};Workgroup={work_group}"):
                assert odbc_sandbox.call(THIS_FILE, "pyodbc_query", reached) == [1], (work_group, reached)
        # A key added at the end changes nothing: the first value stands.
        assert odbc_sandbox.call(THIS_FILE, "pyodbc_query", text + ";Workgroup=no-such-work-group") == [1]

        # The isql line as printed, run through a shell.
        [isql_line] = [line.strip() for line in lines if line.strip().startswith("isql -v 'Lumara local service'")]
        queried = subprocess.run(["sh", "-c", isql_line + " -b"], input="SELECT name FROM people ORDER BY id\n",
                                 env=environment, capture_output=True, text=True, timeout=60)
        assert queried.returncode == 0, queried.stdout + queried.stderr
        assert "Grace" in queried.stdout

        # The user's data sources are the user's alone (a file others could read is made so, and that is said),
        # and the text says where the service keeps its state.
        assert os.stat(environment["ODBCINI"]).st_mode & 0o777 == 0o600
        assert f"{environment['ODBCINI']} readable and writable by you alone (its mode was 0644, now 0600)" in \
            " ".join(shown.stderr.split()), shown.stderr
        assert f"bash '{REPO_ROOT}/tests/service/stop.sh' --state-dir '{state}'" in shown.stdout
        assert f"scripts/remove.sh' --state-dir '{state}'" in shown.stdout

        # Run again: the same service, a new key, and --quiet prints the string alone.
        again = run_script(environment, "--state-dir", str(state), "--quiet")
        assert again.returncode == 0 and len(again.stdout.splitlines()) == 1, again.stdout + again.stderr
        assert again.stdout.strip() != text
        assert odbc_sandbox.call(THIS_FILE, "pyodbc_query", again.stdout.strip()) == [1]
    finally:
        subprocess.run(["bash", str(SERVICE_DIR / "stop.sh"), "--state-dir", str(state)],
                       env=without_preload(environment), timeout=30, check=False)


def test_the_printed_stop_command_stops_a_service_whose_folder_has_a_quote_in_its_name(odbc_sandbox, tmp_path):
    """The stop command is printed to be pasted into a shell: a folder name with a quote and a blank in it is
    quoted whole, so the pasted command stops that service and no other."""
    state = tmp_path / "it's my service"
    environment = odbc_sandbox.environ()
    try:
        shown = run_script(environment, "--state-dir", str(state))
        assert shown.returncode == 0, shown.stdout + shown.stderr
        [stop_line] = [line.split("Stop it with:", 1)[1].strip() for line in shown.stdout.splitlines()
                       if line.startswith("Stop it with:")]
        stopped = subprocess.run(["sh", "-c", stop_line], env=without_preload(environment), capture_output=True,
                                 text=True, timeout=60)
        assert stopped.returncode == 0 and "stopped the local service" in stopped.stdout + stopped.stderr, \
            stop_line + "\n" + stopped.stdout + stopped.stderr
    finally:
        subprocess.run(["bash", str(SERVICE_DIR / "stop.sh"), "--state-dir", str(state)],
                       env=without_preload(environment), timeout=30, check=False)


def test_without_the_driver_registered_it_says_how_to_register_it(tmp_path):
    environment = {**private_folders(tmp_path), "ODBCSYSINI": str(tmp_path), "ODBCINSTINI": "odbcinst.ini",
                   "ODBCINI": str(tmp_path / "odbc.ini")}
    (tmp_path / "odbcinst.ini").write_text("")
    shown = run_script(environment, "--state-dir", str(tmp_path / "service"))
    assert shown.returncode == 1
    assert "is not registered" in shown.stderr and "scripts/register-driver.sh" in shown.stderr, shown.stderr
    assert not (tmp_path / "service").exists()


NOBODY = 65534
DSN = "Lumara local service"


def private_odbc(folder: Path, user_text: str, system_text: str | None = None) -> dict:
    """The driver registered in a private ODBC folder, with the user's data sources (and system ones) as given."""
    odbc = folder / "odbc"
    odbc.mkdir()
    (odbc / "odbcinst.ini").write_text(f"[{DRIVER_NAME}]\nDriver={driver_library()}\nSetup={driver_library()}\n")
    (odbc / "user-odbc.ini").write_text(user_text)
    if system_text is not None:
        (odbc / "odbc.ini").write_text(system_text)
    environment = {**private_folders(folder), "ODBCSYSINI": str(odbc), "ODBCINI": str(odbc / "user-odbc.ini")}
    environment.pop("ODBCINSTINI", None)
    return without_preload(environment)


def stop(environment: dict, state: Path, prefix=()) -> None:
    subprocess.run([*prefix, "bash", str(SERVICE_DIR / "stop.sh"), "--state-dir", str(state)], env=environment,
                   timeout=30, check=False, capture_output=True)


def test_keys_the_user_added_stay_and_a_hidden_system_data_source_is_named(tmp_path):
    system = f"[{DSN}]\nDriver={DRIVER_NAME}\nWorkgroup=shared\n"
    environment = private_odbc(tmp_path, f"[{DSN}]\nDriver={DRIVER_NAME}\nLogLevel = 0\nMyNote=kept\n", system)
    state = tmp_path / "service"
    try:
        shown = run_script(environment, "--state-dir", str(state), "--quiet")
    finally:
        stop(environment, state)
    assert shown.returncode == 0, shown.stdout + shown.stderr
    section = (tmp_path / "odbc" / "user-odbc.ini").read_text().split(f"[{DSN}]", 1)[1]
    assert "LogLevel=0" in section and "MyNote=kept" in section and "EndpointOverride=https://" in section, section
    message = " ".join(shown.stderr.split())
    assert f'kept the keys you added to the data source "{DSN}": LogLevel MyNote' in message, message
    assert f'a system data source "{DSN}" is in {tmp_path}/odbc/odbc.ini too: your data source of that name hides' \
        in message, message
    assert (tmp_path / "odbc" / "odbc.ini").read_text() == system


def test_a_read_only_data_source_file_is_refused_before_a_service_starts():
    """A user (not root, for whom no mode bars writing) whose file of data sources is read-only: nothing starts,
    the file keeps its mode and its bytes, and the message says why."""
    # Root runs the script as nobody, in a folder of nobody's that nobody can reach (pytest's own folders, and
    # TMPDIR itself, may be root's alone).
    as_user = ("setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups") if os.geteuid() == 0 else ()
    if as_user and not others_may_enter(SCRIPT.parent):
        pytest.skip(f"another user cannot reach the scripts in {SCRIPT.parent}")
    folder = folder_another_user_reaches("lumara-read-only-") if as_user else \
        Path(tempfile.mkdtemp(prefix="lumara-read-only-"))
    text = f"[{DSN}]\nDriver={DRIVER_NAME}\nZuroRegion=eu-1\n"
    environment = private_odbc(folder, text)
    user_file = folder / "odbc" / "user-odbc.ini"
    state = folder / "service"
    try:
        for path in [folder, *folder.rglob("*")] if as_user else ():
            os.chown(path, NOBODY, NOBODY)
        user_file.chmod(0o444)
        shown = subprocess.run([*as_user, "bash", str(SCRIPT), "--state-dir", str(state), "--quiet"],
                               env=environment, capture_output=True, text=True, timeout=180)
        assert shown.returncode == 1, shown.stdout + shown.stderr
        assert f"your data sources file {user_file} cannot be written by you (its mode is 0444)" in \
            " ".join(shown.stderr.split()), shown.stderr
        assert user_file.stat().st_mode & 0o777 == 0o444 and user_file.read_text() == text
        assert not state.exists(), "a service was started"
    finally:
        stop(environment, state, as_user)
        shutil.rmtree(folder)


FAILING_ODBCINST = """#!/bin/sh
case " $* " in *" -i "*) echo "odbcinst: the file cannot be written (stand-in)" >&2; exit 1 ;; esac
exec {odbcinst} "$@"
"""


@pytest.mark.parametrize("running_before", [False, True], ids=["started by the run", "running before"])
def test_a_run_that_fails_after_starting_the_service_stops_it(tmp_path, running_before):
    """odbcinst fails to write the data source: the service the run started is stopped again, and a service that
    was running before (the user's) is left running."""
    environment = private_odbc(tmp_path, "")
    wrappers = tmp_path / "wrappers"
    wrappers.mkdir()
    (wrappers / "odbcinst").write_text(FAILING_ODBCINST.format(odbcinst=shutil.which("odbcinst")))
    (wrappers / "odbcinst").chmod(0o755)
    state = tmp_path / "service"
    record = state / "lumara-local-service" / "service.env"
    try:
        if running_before:
            assert subprocess.run(["bash", str(SERVICE_DIR / "start.sh"), "--state-dir", str(state)], env=environment,
                                  capture_output=True, timeout=120).returncode == 0
        failed = run_script({**environment, "PATH": f"{wrappers}:{environment['PATH']}"}, "--state-dir", str(state),
                            "--quiet")
        assert failed.returncode != 0 and "cannot be written (stand-in)" in failed.stderr, failed.stderr
        if running_before:
            pid = int(dict(line.split("=", 1) for line in record.read_text().splitlines() if "=" in line)["pid"])
            assert alive(pid) and "was stopped" not in failed.stderr, failed.stderr
        else:
            assert not record.exists(), "the service the run started is still running"
            assert "the local service this run started was stopped again" in failed.stderr, failed.stderr
    finally:
        stop(environment, state)
