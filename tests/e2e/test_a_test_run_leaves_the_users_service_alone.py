"""The test command run by a user whose own local service is running in the default folder (as
scripts/local-service-connection.sh leaves it): the tests that run the project's scripts give them folders of
their own, so the user's service keeps running and its folder keeps every file. The user is stood in for by a
temporary and runtime folder of this test's own, with a real service started there."""

import os
import subprocess
import sys
from pathlib import Path

from conftest import E2E_DIR, SERVICE_DIR, alive, private_folders
from test_remove_script import service_pid

# The tests that run scripts/remove.sh, which stops the services of the default folders and deletes those folders.
SCRIPT_TESTS = ["test_remove_script.py"]


def test_the_tests_that_run_the_scripts_leave_the_users_service_running(tmp_path):
    user = private_folders(tmp_path / "user")
    service_user = {key: value for key, value in user.items() if key != "LD_PRELOAD"}
    started = subprocess.run(["bash", str(SERVICE_DIR / "start.sh")], capture_output=True, text=True, timeout=180,
                             env=service_user)
    assert started.returncode == 0, started.stderr
    state = Path(user["XDG_RUNTIME_DIR"]) / f"lumara-service-{os.getuid()}"
    assert f"state={state}" in started.stdout.splitlines()
    pid = service_pid(state)
    (state / "report.txt").write_text("the user's own report\n")
    before = sorted(path.name for path in state.iterdir())
    try:
        tests = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider",
                                *(str(E2E_DIR / name) for name in SCRIPT_TESTS)],
                               capture_output=True, text=True, timeout=600, env=user, cwd=E2E_DIR)
        assert tests.returncode == 0, tests.stdout[-3000:] + tests.stderr[-3000:]
        assert alive(pid), "the test run stopped the user's own service"
        assert sorted(path.name for path in state.iterdir()) == before, "the test run changed the user's service folder"
    finally:
        subprocess.run(["bash", str(SERVICE_DIR / "stop.sh")], capture_output=True, timeout=60, env=service_user)
