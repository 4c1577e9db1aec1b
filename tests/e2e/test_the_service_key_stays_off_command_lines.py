"""The key that local-service-connection.sh and demo.sh register with the local service never stands on a
command line, which every local user can read in /proc/<pid>/cmdline: curl gets it on its standard input, and
demo.sh's isql reads it from a data source in a private folder of the run, gone when the demo ends. curl and
isql run through recording stand-ins on PATH that note every command line (and curl's input) before running the
real program."""

import os
import re
import shutil
import subprocess

from conftest import SERVICE_DIR, driver_library
from test_another_drivers_data_source_is_kept import odbc_folder, register
from test_demo_output import demo_copy
from test_local_service_connection import run_script

SECRET = re.compile(r'"secretKey":"([0-9a-f]{40})"')


def recording_path(tmp_path, environment: dict, preload: str = "") -> tuple:
    """PATH with stand-ins for curl and isql in front; returns (environment, command-line log, curl input log)."""
    folder = tmp_path / "recording"
    folder.mkdir()
    command_lines, curl_input = folder / "command-lines", folder / "curl-input"
    for name in ("curl", "isql"):
        real = shutil.which(name)
        # isql alone loads the driver, and a sanitized one needs its runtimes preloaded.
        run = f'LD_PRELOAD="{preload}" exec {real} "$@"' if name == "isql" and preload else f'exec {real} "$@"'
        if name == "curl":
            run = f"tee -a '{curl_input}' | {real} \"$@\""
        (folder / name).write_text(f"#!/bin/sh\nprintf '%s\\n' \"$0 $*\" >>'{command_lines}'\n{run}\n")
        (folder / name).chmod(0o755)
    return {**environment, "PATH": f"{folder}:{environment['PATH']}"}, command_lines, curl_input


def registered_secret(command_lines, curl_input) -> str:
    """The secret key that curl registered with the service, wherever curl was given it."""
    found = SECRET.findall(command_lines.read_text() + (curl_input.read_text() if curl_input.exists() else ""))
    assert found, "no key was registered through curl"
    return found[-1]


def test_local_service_connection_hands_the_key_to_curl_on_its_input(tmp_path):
    environment = odbc_folder(tmp_path, "")
    register(environment, driver_library())
    environment, command_lines, curl_input = recording_path(tmp_path, environment)
    state = tmp_path / "service"
    try:
        shown = run_script(environment, "--state-dir", str(state))
    finally:
        subprocess.run(["bash", str(SERVICE_DIR / "stop.sh"), "--state-dir", str(state)], env=environment,
                       timeout=30, check=False, capture_output=True)
    assert shown.returncode == 0, shown.stdout + shown.stderr
    secret = registered_secret(command_lines, curl_input)
    assert f"PWD={secret}" in shown.stdout
    assert secret not in command_lines.read_text(), command_lines.read_text()
    # The printed pyodbc and isql commands carry the key: the text says who can read it there.
    assert "carry the key on their command lines, which every local user can read (in /proc)" in shown.stdout


def test_the_demos_queries_run_without_the_key_on_a_command_line(tmp_path):
    repo = demo_copy(tmp_path)
    environment, command_lines, curl_input = recording_path(tmp_path, odbc_folder(tmp_path, ""),
                                                            os.environ.get("LD_PRELOAD", ""))
    state = tmp_path / "odbc" / "lumara-demo-service"
    try:
        done = subprocess.run(["bash", str(repo / "scripts" / "demo.sh")], capture_output=True, text=True,
                              timeout=300, env=environment, stdin=subprocess.DEVNULL)
    finally:
        subprocess.run(["bash", str(repo / "tests" / "service" / "stop.sh"), "--state-dir", str(state)],
                       capture_output=True, timeout=30, env=environment)
    assert done.returncode == 0, done.stdout + done.stderr
    secret = registered_secret(command_lines, curl_input)
    lines = command_lines.read_text()
    assert lines.count("/isql ") >= 5, lines
    assert secret not in lines, lines
    # The copy of the data source that held the key went with the run; the user's own holds none.
    assert not [path for path in (tmp_path / "tmp").rglob("*") if path.is_file() and secret in path.read_text()]
    assert "PWD" not in (tmp_path / "odbc" / "user-odbc.ini").read_text()
