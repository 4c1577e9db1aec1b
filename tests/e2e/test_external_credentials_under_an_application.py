"""External Credentials inside an ordinary application: one that ignores SIGCHLD (as daemons and servers do)
still takes the program's answer, and one that sets SQL_ATTR_LOGIN_TIMEOUT has the connect give up then,
the program stopped with the child it started in a session of its own."""

import os
import time

from test_identity_provider_flows import saml_response_text, saml_values
from test_service_connect import connection_string
from test_sign_in import query_requests

THIS_FILE = __file__


def connect_as_an_application(text, ignore_sigchld, login_timeout):
    """The first row of SELECT 1, or the error's (SQLSTATE, message), and the seconds the connect took."""
    import signal

    import pyodbc

    if ignore_sigchld:
        signal.signal(signal.SIGCHLD, signal.SIG_IGN)
    started = time.monotonic()
    try:
        # pyodbc's timeout is SQL_ATTR_LOGIN_TIMEOUT, set before the connect.
        connection = pyodbc.connect(text, autocommit=True, timeout=login_timeout)
        row = connection.cursor().execute("SELECT 1").fetchone()
        connection.close()
        result = [int(row[0])]
    except pyodbc.Error as error:
        result = list(error.args)
    return result, time.monotonic() - started


def running(pid: int) -> bool:
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
    except FileNotFoundError:
        return False


def test_an_application_that_ignores_sigchld_takes_the_programs_answer(odbc_sandbox, local_service, tmp_path):
    local_service.reset()
    program = tmp_path / "saml-tool"
    program.write_text(f"#!/bin/sh\necho '{saml_response_text(local_service)}'\n")
    program.chmod(0o700)
    values = saml_values(local_service, AuthenticationType="External Credentials", ExecutablePath=str(program))
    result, _ = odbc_sandbox.call(THIS_FILE, "connect_as_an_application", connection_string(values), True, 0)
    assert result == [1]


def test_the_login_timeout_bounds_the_program_and_stops_what_it_started(odbc_sandbox, local_service, tmp_path):
    local_service.reset()
    noted = tmp_path / "child-pid"
    program = tmp_path / "hanging-tool"
    # The child leaves the program's process group and session, as a daemon does, and keeps the output.
    program.write_text(f"#!/bin/sh\nsetsid sh -c 'echo $$ > \"{noted}\"; exec sleep 300' &\nexec sleep 300\n")
    program.chmod(0o700)
    values = saml_values(local_service, AuthenticationType="External Credentials", ExecutablePath=str(program))
    result, seconds = odbc_sandbox.call(THIS_FILE, "connect_as_an_application", connection_string(values), False, 3)
    assert result[0] == "HYT00", result
    assert "Login timeout expired" in result[1] and str(program) in result[1], result
    # Its own limit is 60 s; a busy machine may stretch 3 s, but not that far.
    assert seconds < 30, seconds
    assert query_requests(local_service) == []
    child = int(noted.read_text())
    for _ in range(100):
        if not running(child):
            break
        time.sleep(0.05)
    else:
        os.kill(child, 9)
        raise AssertionError("the program's child in a session of its own outlived the time-out")
