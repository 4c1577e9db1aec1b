"""A name server that never answers holds no call beyond its time-out: a 3 s login time-out answers HYT00 after some
3 s, and so does a 3 s query time-out, whichever transport reads the result, even though the system's resolver
waits some 10 s (two tries of 5 s) for the name before it gives up.

The program runs in a mount namespace of its own (`unshare -m`, as root), where /etc/resolv.conf names a name
server on a loopback address: a UDP socket of the test's that takes the questions and never answers. Everything
else the program reaches goes by address."""

import json
import os
import random
import socket
import subprocess

import pytest
from conftest import DRIVER_NAME, E2E_DIR, PYTHON
from test_query_execution import connection_string

pytestmark = pytest.mark.skipif(os.geteuid() != 0, reason="a private resolv.conf needs a mount namespace (root)")

SILENT_HOST = "lumara.silent-name-server.test"
TIME_OUT_SECONDS = 3
# The system resolver's own wait, were it left to run: two tries of five seconds each.
RESOLVER_OPTIONS = "options timeout:5 attempts:2"
# The deadline holds within this much: the driver's work after it, under the sanitizers on a loaded machine.
LATE_BY_AT_MOST_SECONDS = 2.5

# One call into the driver, timed: a connect with a login time-out (through unixODBC directly: pyodbc tries a
# failed connect a second time), then its SQLDisconnect, which ends the last connection (the SDK's shut-down); or
# a query with the connection's query time-out. Prints its SQLSTATE ("no error" for none) and time. After a
# connect it then waits for the system look-ups the runtime's resolver left behind to end on their own, under the
# sanitizers, with nothing of the runtime's left to touch (a look-up's thread bears the name of the resolver's
# thread that started it, cut to the 15 bytes the kernel keeps), and prints how many were left after the wait.
PROGRAM = """
import ctypes, json, os, sys, time

step, connection_text, timeout, e2e_folder = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
sys.path.insert(0, e2e_folder)


def lookup_threads():
    names = []
    for task in os.listdir("/proc/self/task"):
        try:
            with open(f"/proc/self/task/{task}/comm") as comm:
                names.append(comm.read().strip())
        except FileNotFoundError:
            pass
    return names.count("ZuroHostResolve")


report = {}
if step == "login":
    from odbc_ctypes import SQL_HANDLE_DBC, SQL_SUCCESS, SQL_SUCCESS_WITH_INFO, Odbc
    SQL_ATTR_LOGIN_TIMEOUT = 103
    odbc = Odbc()
    connection = odbc.alloc(SQL_HANDLE_DBC, odbc.environment())
    odbc.lib.SQLSetConnectAttr(connection, SQL_ATTR_LOGIN_TIMEOUT, ctypes.c_void_p(timeout), 0)
    started = time.monotonic()
    connected = odbc.driver_connect(connection, connection_text)
    seconds = time.monotonic() - started
    outcome = "no error" if connected in (SQL_SUCCESS, SQL_SUCCESS_WITH_INFO) else odbc.diag_rec(SQL_HANDLE_DBC, connection, 1)[1]
    started = time.monotonic()
    odbc.lib.SQLDisconnect(connection)
    report["disconnect"] = time.monotonic() - started
    deadline = time.monotonic() + 30
    while lookup_threads() and time.monotonic() < deadline:
        time.sleep(0.1)
    report["lookups left"] = lookup_threads()
else:
    import pyodbc
    connection = pyodbc.connect(connection_text, autocommit=True)
    started = time.monotonic()
    try:
        connection.cursor().execute("SELECT x FROM range(10) t(x)").fetchall()
        outcome = "no error"
    except pyodbc.Error as error:
        outcome = error.args[0]
    seconds = time.monotonic() - started
print(json.dumps({"state": outcome, "seconds": seconds, **report}))
"""


@pytest.fixture
def silent_name_server(tmp_path):
    """A resolv.conf naming a name server that never answers: a bound UDP socket that nobody reads."""
    for _ in range(20):
        address = "127.%d.%d.%d" % (random.randint(1, 254), random.randint(0, 255), random.randint(1, 254))
        server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            server.bind((address, 53))
            break
        except OSError:
            server.close()
    else:
        pytest.fail("no loopback address had port 53 free")
    resolv_conf = tmp_path / "resolv.conf"
    resolv_conf.write_text(f"nameserver {address}\n{RESOLVER_OPTIONS}\n")
    yield resolv_conf
    server.close()


def run_with_resolver(resolv_conf, environment: dict, arguments: list) -> dict:
    script = 'mount --bind "$0" /etc/resolv.conf && exec "$@"'
    completed = subprocess.run(["unshare", "-m", "sh", "-c", script, str(resolv_conf), *arguments],
                               env=environment, capture_output=True, text=True, timeout=120)
    assert completed.returncode == 0, completed.stderr
    return json.loads(completed.stdout)


def silent_endpoint(service) -> str:
    return f"https://{SILENT_HOST}:{service.port}"


# What reaches the silent name: (step, settings of the connection string). A query's result is read from a
# silent name by the CSV transports: the CSV result object, and the results stream.
CALLS = [
    pytest.param("login", lambda s: f"EndpointOverride={silent_endpoint(s)}", id="login"),
    pytest.param("query", lambda s: f"Workgroup=duckdb-bucket;ResultFetcher=Strova;QueryTimeout={TIME_OUT_SECONDS};"
                                    f"StrovaEndpointOverride={silent_endpoint(s)}", id="query-csv-object"),
    pytest.param("query", lambda s: f"Workgroup=trino;ResultFetcher=GetQueryResultsStream;"
                                    f"QueryTimeout={TIME_OUT_SECONDS};StreamingEndpointOverride={silent_endpoint(s)}",
                 id="query-results-stream"),
]


@pytest.mark.parametrize("step, settings", CALLS)
def test_a_time_out_holds_through_a_name_server_that_never_answers(odbc_sandbox, local_service, silent_name_server,
                                                                    step, settings):
    text = connection_string(local_service, settings(local_service))
    outcome = run_with_resolver(silent_name_server, odbc_sandbox.environ(),
                                [PYTHON, "-c", PROGRAM, step, text, str(TIME_OUT_SECONDS), str(E2E_DIR)])
    assert outcome["state"] == "HYT00", outcome
    assert TIME_OUT_SECONDS - 0.5 <= outcome["seconds"] <= TIME_OUT_SECONDS + LATE_BY_AT_MOST_SECONDS, outcome


# Every variable of the chain's sources: cleared unless the test sets it.
CHAIN_VARIABLES = ("ZURO_ACCESS_KEY_ID", "ZURO_SECRET_ACCESS_KEY", "ZURO_SESSION_TOKEN", "ZURO_PROFILE",
                   "ZURO_DEFAULT_PROFILE", "ZURO_ROLE_QRID", "ZURO_WEB_IDENTITY_TOKEN_FILE",
                   "ZURO_CONTAINER_CREDENTIALS_RELATIVE_URI", "ZURO_CONTAINER_AUTHORIZATION_TOKEN",
                   "ZURO_CONTAINER_AUTHORIZATION_TOKEN_FILE", "ZURO_KALDER_METADATA_SERVICE_ENDPOINT",
                   "SSL_CERT_FILE", "SSL_CERT_DIR")


# A connect whose credentials chain holds a container-credentials URL over plain HTTP on a silent name: the runtime's
# own resolver looks the name up as the chain is made, and the source gives up after its own short wait. The
# connect answers within its login time-out, having found no credentials or the keys of the environment (which
# come before the container source); its SQLDisconnect does not wait for the look-up, which ends on its own some
# 10 s later.
@pytest.mark.parametrize("environment_keys", [False, True], ids=["no-credentials", "environment-keys-sign-in"])
def test_a_lookup_on_the_runtimes_resolver_holds_neither_the_connect_nor_the_disconnect(
        odbc_sandbox, local_service, silent_name_server, tmp_path, environment_keys):
    environment = {name: value for name, value in odbc_sandbox.environ().items() if name not in CHAIN_VARIABLES}
    for name in ("settings", "keys"):
        (tmp_path / name).write_text("")
    environment.update(
        ZURO_CONFIG_FILE=str(tmp_path / "settings"), ZURO_SHARED_CREDENTIALS_FILE=str(tmp_path / "keys"),
        ZURO_KALDER_METADATA_DISABLED="true",
        ZURO_CONTAINER_CREDENTIALS_FULL_URI=f"http://{SILENT_HOST}:{local_service.port}/container-credentials/task")
    if environment_keys:
        environment.update(ZURO_ACCESS_KEY_ID=local_service.access_key,
                           ZURO_SECRET_ACCESS_KEY=local_service.secret_key)
    text = ";".join([f"DRIVER={{{DRIVER_NAME}}}", "AuthenticationType=Default Credentials",
                     f"EndpointOverride={local_service.url}", f"TrustedCerts={local_service.ca_file}",
                     f"ZuroRegion={local_service.region}", "Workgroup=primary"])
    outcome = run_with_resolver(silent_name_server, environment,
                                [PYTHON, "-c", PROGRAM, "login", text, str(TIME_OUT_SECONDS), str(E2E_DIR)])
    assert outcome["state"] == ("no error" if environment_keys else "28000"), outcome
    assert outcome["seconds"] <= TIME_OUT_SECONDS + LATE_BY_AT_MOST_SECONDS, outcome
    assert outcome["disconnect"] <= LATE_BY_AT_MOST_SECONDS, outcome
    assert outcome["lookups left"] == 0, outcome
