"""Sign-ins inside an ordinary application: the External Credentials program's answer is its whole output, also
what a process it started writes after its exit, in an application that ignores SIGCHLD (as daemons and
servers do) too; and one that sets SQL_ATTR_LOGIN_TIMEOUT has the connect give up then, the program stopped
with the child it started in a session of its own, or the browser's answer no longer waited for."""

import ctypes
import os
import time

import pytest
from conftest import alive

from odbc_ctypes import SQL_HANDLE_DBC, Odbc

from test_identity_provider_flows import browser, free_port, saml_response_text, saml_values
from test_service_connect import connection_string
from test_sign_in import pyodbc_query, query_requests

THIS_FILE = __file__
SQL_ATTR_LOGIN_TIMEOUT = 103
__all__ = ["browser"]  # the flows' test browser, used here


def connect_as_an_application(text, ignore_sigchld):
    """The first row of SELECT 1 through pyodbc with SIGCHLD ignored or not, or the error's (SQLSTATE, message)."""
    import signal

    if ignore_sigchld:
        signal.signal(signal.SIGCHLD, signal.SIG_IGN)
    return pyodbc_query(text)


def connect_with_a_login_timeout(text, seconds):
    """One SQLDriverConnect with SQL_ATTR_LOGIN_TIMEOUT set before it: its return code, first record's
    SQLSTATE and message, and the seconds it took."""
    odbc = Odbc()
    dbc = odbc.alloc(SQL_HANDLE_DBC, odbc.environment())
    assert odbc.lib.SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, ctypes.c_void_p(seconds), 0) == 0
    started = time.monotonic()
    rc = odbc.driver_connect(dbc, text)
    took = time.monotonic() - started
    _, state, _, message, _ = odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)
    return rc, state, message, took


# The program's answer is all it writes until its output ends: also what a process it started writes after the
# program's exit, whether the driver or the application (ignoring SIGCHLD, as daemons and servers do) took
# the exit's status.
ANSWERS = [
    pytest.param("echo '{response}'", True, id="sigchld-ignored"),
    pytest.param("(sleep 0.5; echo '{response}') &\nexit 0", False, id="written-after-the-exit"),
    pytest.param("(sleep 0.5; echo '{response}') &\nexit 0", True, id="written-after-the-exit-sigchld-ignored"),
]


@pytest.mark.parametrize("body, ignore_sigchld", ANSWERS)
def test_the_programs_whole_output_is_its_answer(odbc_sandbox, local_service, tmp_path, body, ignore_sigchld):
    local_service.reset()
    program = tmp_path / "saml-tool"
    program.write_text("#!/bin/sh\n" + body.format(response=saml_response_text(local_service)) + "\n")
    program.chmod(0o700)
    values = saml_values(local_service, AuthenticationType="External Credentials", ExecutablePath=str(program))
    assert odbc_sandbox.call(THIS_FILE, "connect_as_an_application", connection_string(values),
                             ignore_sigchld) == [1]


def test_the_login_timeout_bounds_the_program_and_stops_what_it_started(odbc_sandbox, local_service, tmp_path):
    local_service.reset()
    noted = tmp_path / "child-pid"
    program = tmp_path / "hanging-tool"
    # The child leaves the program's process group and session, as a daemon does, and keeps the output.
    program.write_text(f"#!/bin/sh\nsetsid sh -c 'echo $$ > \"{noted}\"; exec sleep 300' &\nexec sleep 300\n")
    program.chmod(0o700)
    values = saml_values(local_service, AuthenticationType="External Credentials", ExecutablePath=str(program))
    rc, state, message, seconds = odbc_sandbox.call(THIS_FILE, "connect_with_a_login_timeout",
                                                    connection_string(values), 3)
    assert (rc, state) == (-1, "HYT00"), message
    assert f"SQL_ATTR_LOGIN_TIMEOUT (3 s) ended before the process {program} finished" in message, message
    # Its own limit is 60 s; a busy machine may stretch 3 s, but not that far.
    assert 2.5 < seconds < 30, seconds
    assert query_requests(local_service) == []
    child = int(noted.read_text())
    for _ in range(100):
        if not alive(child):
            break
        time.sleep(0.05)
    else:
        os.kill(child, 9)
        raise AssertionError("the program's child in a session of its own outlived the time-out")


def test_the_login_timeout_bounds_the_browsers_answer(odbc_sandbox, local_service, browser):
    local_service.reset()
    # The identity provider's page is told no address to post its answer to: nothing ever reaches the driver.
    values = saml_values(local_service, AuthenticationType="BrowserSAML", listen_port=str(free_port()),
                         timeout="120", login_url=f"{local_service.url}/saml/login")
    rc, state, message, seconds = odbc_sandbox.call(THIS_FILE, "connect_with_a_login_timeout",
                                                    connection_string(values), 3)
    assert (rc, state) == (-1, "HYT00"), message
    assert "SQL_ATTR_LOGIN_TIMEOUT (3 s) ended before the browser sign-in finished" in message, message
    assert 2.5 < seconds < 30, seconds


def connect_through_pyodbc_with_a_login_timeout(text, seconds):
    """pyodbc's connect with its login time-out (it repeats a failed wide connect through the narrow function):
    the error's (SQLSTATE, message) and the seconds it took."""
    import pyodbc

    started = time.monotonic()
    try:
        pyodbc.connect(text, autocommit=True, timeout=seconds).close()
        return ["", "connected", time.monotonic() - started]
    except pyodbc.Error as error:
        return [error.args[0], error.args[1], time.monotonic() - started]


def test_pyodbcs_repeat_of_a_connect_the_login_timeout_ended_keeps_that_time_out(odbc_sandbox, local_service,
                                                                                  browser):
    local_service.reset()
    values = saml_values(local_service, AuthenticationType="BrowserSAML", listen_port=str(free_port()),
                         timeout="120", login_url=f"{local_service.url}/saml/login")
    state, message, seconds = odbc_sandbox.call(THIS_FILE, "connect_through_pyodbc_with_a_login_timeout",
                                                connection_string(values), 3)
    assert state == "HYT00", message
    assert "SQL_ATTR_LOGIN_TIMEOUT (3 s) ended before the browser sign-in finished" in message, message
    assert seconds < 30, seconds


def test_the_login_timeout_bounds_the_connects_request_to_the_service(odbc_sandbox, local_service):
    """Signed in with static keys, the connect still asks the service for its workgroup: a service that holds
    that answer has the connect give up at the login time-out, not at the request's own time-out and retries."""
    local_service.reset()
    local_service.add_faults({"target": "VelarinLumara.GetWorkGroup", "delayMs": 20000, "times": 0})
    values = {**local_service.connection_values(), "Workgroup": "primary"}
    try:
        rc, state, message, seconds = odbc_sandbox.call(THIS_FILE, "connect_with_a_login_timeout",
                                                        connection_string(values), 3)
    finally:
        local_service.control("DELETE", "faults")
    assert (rc, state) == (-1, "HYT00"), message
    assert ("SQL_ATTR_LOGIN_TIMEOUT (3 s) ended before the request for the configuration of workgroup 'primary' "
            "finished.") in message, message
    assert 2.5 < seconds < 8, seconds
