"""scripts/remove.sh undoes what the scripts set up, as the README's "Removing it" says: the local service is
stopped, the driver's user and system data sources and the driver leave unixODBC's files (another driver's
data source stays), and the build folder, the service's npm packages and the token caches are deleted. Run
on a copy of the repo's scripts, with the ODBC set-up in a private folder laid out as the README's recipe."""

import os
import shutil
import subprocess

from conftest import DRIVER_NAME, REPO_ROOT, SERVICE_DIR
from test_local_service_stops import alive


def test_remove_stops_the_service_unregisters_the_driver_and_deletes_what_was_built(tmp_path):
    repo = tmp_path / "repo"
    shutil.copytree(REPO_ROOT / "scripts", repo / "scripts")
    shutil.copytree(SERVICE_DIR, repo / "tests" / "service", ignore=shutil.ignore_patterns("node_modules"))
    (repo / "tests" / "service" / "node_modules").symlink_to(SERVICE_DIR / "node_modules")
    (repo / "build" / "release" / "src").mkdir(parents=True)
    library = repo / "build" / "release" / "src" / "liblumaraodbc.so"
    library.write_bytes(b"")
    home = tmp_path / "home"
    (home / ".lumara-odbc").mkdir(parents=True)
    private = tmp_path / "odbc"
    private.mkdir()
    environment = {**os.environ, "HOME": str(home), "ODBCSYSINI": str(private),
                   "ODBCINI": str(private / "user-odbc.ini")}
    environment.pop("ODBCINSTINI", None)
    environment.pop("LD_PRELOAD", None)

    def run(*command):
        return subprocess.run(["bash", *map(str, command)], capture_output=True, text=True, timeout=180,
                              env=environment)

    assert run(repo / "scripts" / "register-driver.sh", library).returncode == 0
    (private / "user-odbc.ini").write_text(f"[Mine]\nDriver={DRIVER_NAME}\n\n[Other]\nDriver=Another Driver\n")
    (private / "odbc.ini").write_text(f"[Shared]\nDriver={DRIVER_NAME}\n")
    state = tmp_path / "service"
    assert run(repo / "tests" / "service" / "start.sh", "--state-dir", state).returncode == 0
    pid = int(dict(line.split("=", 1) for line in (state / "service.env").read_text().splitlines())["pid"])
    try:
        removed = run(repo / "scripts" / "remove.sh", "--state-dir", state)
        assert removed.returncode == 0, removed.stdout + removed.stderr
        assert not alive(pid)
        assert f"stopped the local service (pid {pid})" in removed.stdout
    finally:
        if alive(pid):
            subprocess.run(["kill", "-KILL", str(pid)], check=False)

    assert "[Mine]" not in (private / "user-odbc.ini").read_text()
    assert "[Other]" in (private / "user-odbc.ini").read_text()
    assert "[Shared]" not in (private / "odbc.ini").read_text()
    assert f"[{DRIVER_NAME}]" not in (private / "odbcinst.ini").read_text()
    assert not (repo / "build").exists() and not (repo / "tests" / "service" / "node_modules").exists()
    assert not (home / ".lumara-odbc").exists()
    assert (repo / "scripts" / "remove.sh").exists() and (SERVICE_DIR / "node_modules").is_dir()
    for line in ('removed the data source "Mine"', 'removed the data source "Shared"',
                 f'unregistered the driver "{DRIVER_NAME}"', "The Debian packages"):
        assert line in removed.stdout, removed.stdout
