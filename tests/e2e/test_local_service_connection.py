"""scripts/local-service-connection.sh as a user runs it after the demo: it starts the local service, and the
connection string and data source it prints reach that service from pyodbc and isql without any other step, on
every transport (the CSV object work groups among them), each through the key the README names for it;
without the driver registered it says how to register it."""

import os
import re
import subprocess

from conftest import REPO_ROOT, SERVICE_DIR, private_folders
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

        # The user's data sources are the user's alone, and the text says where the service keeps its state.
        assert os.stat(environment["ODBCINI"]).st_mode & 0o777 == 0o600
        assert f"bash {REPO_ROOT}/tests/service/stop.sh --state-dir '{state}'" in shown.stdout
        assert f"scripts/remove.sh --state-dir '{state}'" in shown.stdout

        # Run again: the same service, a new key, and --quiet prints the string alone.
        again = run_script(environment, "--state-dir", str(state), "--quiet")
        assert again.returncode == 0 and len(again.stdout.splitlines()) == 1, again.stdout + again.stderr
        assert again.stdout.strip() != text
        assert odbc_sandbox.call(THIS_FILE, "pyodbc_query", again.stdout.strip()) == [1]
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
