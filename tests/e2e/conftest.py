"""Shared set-up of the end-to-end tests: the built driver registered with unixODBC in a private folder.

The driver reads its driver-wide values (LogLevel, LogPath, ...) once per process, and unixODBC reads its
ini files from the environment, so each piece of ODBC work runs in a child interpreter whose environment
points at the sandbox. Test modules keep that work in plain functions and hand them to `OdbcSandbox.call`.
"""

import json
import os
import subprocess
import sys
from pathlib import Path

import pytest

REPO_ROOT = Path(__file__).resolve().parents[2]
E2E_DIR = Path(__file__).resolve().parent
DRIVER_NAME = "Velarin Lumara ODBC Driver"
# The same driver built with a connect that reaches no service, for tests that need a connected connection.
SCRIPTED_DRIVER_NAME = "Velarin Lumara ODBC Driver (scripted connect)"
PYTHON = "/usr/bin/python3"


def driver_library() -> Path:
    """The shared library under test: $LUMARA_BUILD_DIR/src/liblumaraodbc.so, build/dev by default."""
    build_dir = Path(os.environ.get("LUMARA_BUILD_DIR", REPO_ROOT / "build" / "dev"))
    if not build_dir.is_absolute():
        build_dir = REPO_ROOT / build_dir
    return build_dir / "src" / "liblumaraodbc.so"


def scripted_driver_library() -> Path:
    """The driver whose connects are scripted: liblumaraodbc_scripted.so beside the driver."""
    return driver_library().with_name("liblumaraodbc_scripted.so")


def _ini_text(sections: dict) -> str:
    lines = []
    for name, values in sections.items():
        lines.append(f"[{name}]")
        lines.extend(f"{key}={value}" for key, value in values.items())
        lines.append("")
    return "\n".join(lines)


class OdbcSandbox:
    """A private unixODBC configuration: odbcinst.ini with the driver (and its driver-wide values),
    odbc.ini with data sources, and a home folder, all under one temporary folder."""

    def __init__(self, root: Path):
        self.root = root
        self.home = root / "home"
        self.home.mkdir(exist_ok=True)
        self.driver_values: dict = {}
        self.data_sources: dict = {}
        self.write()

    def set_driver_values(self, **values) -> None:
        """Driver-wide values in the driver's own section, e.g. LogLevel="6", LogPath=str(folder)."""
        self.driver_values.update({key: str(value) for key, value in values.items()})
        self.write()

    def add_data_source(self, name: str, **values) -> None:
        self.data_sources[name] = {"Driver": DRIVER_NAME, **{k: str(v) for k, v in values.items()}}
        self.write()

    def write(self) -> None:
        library = driver_library()
        driver_section = {"Description": DRIVER_NAME, "Driver": str(library), **self.driver_values}
        scripted_section = {**driver_section, "Description": SCRIPTED_DRIVER_NAME,
                            "Driver": str(scripted_driver_library())}
        (self.root / "odbcinst.ini").write_text(
            _ini_text({DRIVER_NAME: driver_section, SCRIPTED_DRIVER_NAME: scripted_section}))
        (self.root / "odbc.ini").write_text(_ini_text(self.data_sources))

    def environ(self) -> dict:
        env = dict(os.environ)
        env.update(
            ODBCSYSINI=str(self.root),
            ODBCINSTINI="odbcinst.ini",
            ODBCINI=str(self.root / "odbc.ini"),
            HOME=str(self.home),
        )
        return env

    def call(self, module_file: str, function: str, *args):
        """Runs `function(*args)` from the given test module in a child interpreter set up for this
        sandbox and returns its JSON-encoded result. A failure in the child fails the test with its output."""
        script = (
            "import importlib.util, json, sys\n"
            f"sys.path.insert(0, {str(E2E_DIR)!r})\n"
            f"location = importlib.util.spec_from_file_location('odbc_work', {str(module_file)!r})\n"
            "module = importlib.util.module_from_spec(location)\n"
            "location.loader.exec_module(module)\n"
            f"result = getattr(module, {function!r})(*json.loads(sys.argv[1]))\n"
            "print('\\n__RESULT__' + json.dumps(result))\n"
        )
        completed = subprocess.run(
            [PYTHON, "-c", script, json.dumps(list(args))],
            env=self.environ(),
            capture_output=True,
            text=True,
            timeout=120,
        )
        if completed.returncode != 0 or "__RESULT__" not in completed.stdout:
            pytest.fail(
                f"{function} failed in the child (exit {completed.returncode}):\n"
                f"stdout:\n{completed.stdout}\nstderr:\n{completed.stderr}"
            )
        return json.loads(completed.stdout.rsplit("__RESULT__", 1)[1])


@pytest.fixture
def odbc_sandbox(tmp_path) -> OdbcSandbox:
    """The driver registered as "Velarin Lumara ODBC Driver" in a fresh, private unixODBC set-up."""
    if not driver_library().exists():
        pytest.fail(f"driver library not built: {driver_library()}")
    return OdbcSandbox(tmp_path)
