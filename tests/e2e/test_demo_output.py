"""What scripts/demo.sh shows a newcomer, run with the ODBC set-up in a private folder: every query's SQL
before its rows, no stray line of odbcinst's, and the service's state inside that folder. Installing and
building are stood in for (a copy of the repo's scripts whose install-deps.sh and build.sh only put the built
driver in place); registering, the local service and isql are the real ones."""

import os
import re
import shutil
import subprocess

from conftest import DRIVER_NAME, REPO_ROOT, SERVICE_DIR, driver_library, private_folders
from test_local_service_connection import endpoint_keys, readme_transport_keys


def demo_copy(tmp_path):
    repo = tmp_path / "repo"
    shutil.copytree(REPO_ROOT / "scripts", repo / "scripts")
    shutil.copytree(SERVICE_DIR, repo / "tests" / "service", ignore=shutil.ignore_patterns("node_modules"))
    (repo / "tests" / "service" / "node_modules").symlink_to(SERVICE_DIR / "node_modules")
    (repo / "scripts" / "install-deps.sh").write_text("echo 'installed (stand-in)'\n")
    (repo / "scripts" / "build.sh").write_text(
        f'mkdir -p "$1/src" && {{ ln -f {driver_library()} "$1/src/liblumaraodbc.so" 2>/dev/null ||'
        f' ln -sf {driver_library()} "$1/src/liblumaraodbc.so"; }} && echo "[1/1] Linking (stand-in)"\n')
    return repo


def test_the_demo_shows_each_query_and_keeps_its_state_in_the_private_folder(tmp_path):
    repo = demo_copy(tmp_path)
    private = tmp_path / "odbc"
    private.mkdir()
    environment = {**private_folders(tmp_path), "ODBCSYSINI": str(private), "ODBCINI": str(private / "odbc.ini")}
    environment.pop("ODBCINSTINI", None)
    # A sanitized driver's runtimes are preloaded into isql alone (curl, say, hangs with them).
    preload = environment.pop("LD_PRELOAD", "")
    if preload:
        wrappers = tmp_path / "wrappers"
        wrappers.mkdir()
        (wrappers / "isql").write_text(f'#!/bin/sh\nLD_PRELOAD="{preload}" exec {shutil.which("isql")} "$@"\n')
        (wrappers / "isql").chmod(0o755)
        environment["PATH"] = f"{wrappers}:{environment['PATH']}"
    try:
        done = subprocess.run(["bash", str(repo / "scripts" / "demo.sh")], capture_output=True, text=True,
                              timeout=300, env=environment, stdin=subprocess.DEVNULL)
    finally:
        # The demo leaves its service running for the user; the test stops it.
        subprocess.run(["bash", str(repo / "tests" / "service" / "stop.sh"), "--state-dir",
                        str(private / "lumara-demo-service")], capture_output=True, timeout=30, env=environment)
    assert done.returncode == 0, done.stdout + done.stderr
    lines = done.stdout.splitlines()

    queries = re.findall(r'^  "(SELECT [^"]*)"', (REPO_ROOT / "scripts" / "demo.sh").read_text(), re.M)
    shown = [line.removeprefix("SQL> ") for line in lines if line.startswith("SQL> ")]
    assert len(queries) >= 5 and shown == queries
    # Each query's rows follow its SQL: isql's table frame comes before the next query.
    for at, line in enumerate(lines):
        if line.startswith("SQL> "):
            assert lines[at + 1].startswith("+---"), lines[at:at + 3]
    assert not [line for line in lines if line.startswith("[") and line.endswith("]")], done.stdout
    assert (private / "lumara-demo-service" / "lumara-local-service" / "tls" / "ca.pem").exists()
    assert f"CA {private}/lumara-demo-service/lumara-local-service/tls/ca.pem" in done.stdout
    # The data source the demo leaves reaches every transport through the key the README names for it, as the
    # string local-service-connection.sh prints does (the CSV work groups fail 08S01 without the object store's).
    data_source = (private / "odbc.ini").read_text().split("[Lumara local service]", 1)[1].split("\n[")[0]
    named = readme_transport_keys()
    assert "StrovaEndpointOverride" in named and endpoint_keys(data_source) == named, data_source


def test_the_demo_leaves_another_installations_registration_before_it_builds(tmp_path):
    repo = demo_copy(tmp_path)
    private = tmp_path / "odbc"
    private.mkdir()
    registry = f"[{DRIVER_NAME}]\nDriver=/opt/vendor/lib/liblumaraodbc.so\nSetup=/opt/vendor/lib/liblumaraodbc.so\n"
    (private / "odbcinst.ini").write_text(registry)
    environment = {**private_folders(tmp_path), "ODBCSYSINI": str(private), "ODBCINI": str(private / "odbc.ini")}
    for name in ("ODBCINSTINI", "LD_PRELOAD"):
        environment.pop(name, None)
    done = subprocess.run(["bash", str(repo / "scripts" / "demo.sh")], capture_output=True, text=True, timeout=120,
                          env=environment, stdin=subprocess.DEVNULL)
    assert done.returncode == 1, done.stdout + done.stderr
    assert "/opt/vendor/lib/liblumaraodbc.so, which is no build of this clone" in " ".join(done.stderr.split())
    assert (private / "odbcinst.ini").read_text() == registry and not (private / "odbc.ini").exists()
    assert not (repo / "build").exists(), "the demo built before it refused"
