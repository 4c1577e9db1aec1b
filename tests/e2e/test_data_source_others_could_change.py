"""A data source in an odbc.ini another user could write may not name an External Credentials program, turn
certificate checks off or redirect the endpoints: the connect is refused with a message naming the file
and its mode, as OpenSSH's StrictModes refuses a key file others could write. The tests run as root, which
gives the file to "another user" (nobody) with chown."""

import os

import pytest

from conftest import SCRIPTED_DRIVER_NAME
from test_connect_failure_reasons import THIS_FILE as CONNECTS

NOBODY = 65534
PLANTED = {"AuthenticationType": "External Credentials", "ExecutablePath": "/tmp/their-program",
           "VerifySSL": "0", "TokaraEndpointOverride": "https://127.0.0.1:1"}


# ---- tests --------------------------------------------------------------------------------------------------

@pytest.mark.parametrize("mode, owner, why", [
    (0o666, None, "other users may write it (mode 0666)"),
    (0o644, NOBODY, "it belongs to user id 65534 (mode 0644)"),
])
def test_a_data_source_others_could_write_names_no_program_and_turns_no_check_off(odbc_sandbox, mode, owner, why):
    if owner is not None and os.geteuid() != 0:
        pytest.skip("only root can give a file to another user")
    odbc_sandbox.add_data_source("Shared", Driver=SCRIPTED_DRIVER_NAME, ZuroRegion="us-east-1", **PLANTED)
    ini = odbc_sandbox.root / "odbc.ini"
    os.chmod(ini, mode)
    if owner is not None:
        os.chown(ini, owner, owner)

    error = odbc_sandbox.call(CONNECTS, "pyodbc_connect_error", "DSN=Shared")
    assert error is not None and error[0] == "HY000", error
    assert (f"Data source 'Shared' is read from {ini}, which another user could change ({why}): its "
            "ExecutablePath, TokaraEndpointOverride, VerifySSL refused") in error[1], error[1]

    # The same file, writable by its owner alone, is taken: the connect goes on to the program it names.
    os.chown(ini, 0, 0)
    os.chmod(ini, 0o600)
    error = odbc_sandbox.call(CONNECTS, "pyodbc_connect_error", "DSN=Shared")
    assert error is None or "another user could change" not in error[1], error
