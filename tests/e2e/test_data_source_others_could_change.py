"""A data source in an odbc.ini another user could write may not name an External Credentials program, turn
certificate checks off, redirect the endpoints or the results: the connect is refused with a message naming
the file and why, as OpenSSH's StrictModes refuses a key file others could write. Every folder on the way to
the file counts, and the file a link leads to, and the file the installer is told to search; so does an access
list that lets another user write, and a folder on the way that is gone from a sticky folder, where another
user may rename theirs away while the driver looks. The tests run as root, which gives the file to "another
user" (nobody) with chown."""

import os
import subprocess

import pytest

from conftest import SCRIPTED_DRIVER_NAME
from test_connect_failure_reasons import THIS_FILE as CONNECTS

THIS_FILE = __file__
NOBODY = 65534
PLANTED = {"AuthenticationType": "External Credentials", "ExecutablePath": "/tmp/their-program",
           "VerifySSL": "0", "TokaraEndpointOverride": "https://127.0.0.1:1",
           "StrovaOutputLocation": "strova://their-bucket/", "NonProxyHost": "*", "listen_port": "7891"}
PLANTED_KEYS = "ExecutablePath, listen_port, NonProxyHost, StrovaOutputLocation, TokaraEndpointOverride, VerifySSL"
CONNECT_SHARED = "DSN=Shared"


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def connect_error_in(environment, folder, connection_string):
    """The connect's error (or None) with these environment values and this current folder."""
    import pyodbc

    os.environ.update(environment)
    os.chdir(folder)
    try:
        pyodbc.connect(connection_string, autocommit=True, timeout=60).close()
        return None
    except pyodbc.Error as error:
        return list(error.args)


# ---- helpers ------------------------------------------------------------------------------------------------

def ini_text(**values):
    return "[Shared]\n" + "".join(f"{key}={value}\n" for key, value in values.items())


def planted_text():
    return ini_text(Driver=SCRIPTED_DRIVER_NAME, ZuroRegion="us-east-1", **PLANTED)


def private_file(path, text):
    path.write_text(text)
    os.chmod(path, 0o600)
    return path


def folder(path, mode):
    path.mkdir()
    os.chmod(path, mode)
    return path


def grant(path, entries):
    """Adds entries to the access list of a file or folder (Debian's setfacl, of the acl package)."""
    subprocess.run(["setfacl", "-m", entries, str(path)], check=True)


# ---- tests --------------------------------------------------------------------------------------------------

@pytest.mark.parametrize("mode, owner, entries, why", [
    (0o666, None, None, "other users may write it (mode 0666)"),
    (0o644, NOBODY, None, "it belongs to user id 65534 (mode 0644)"),
    # The list's mask stands in the group bits: 0660 of the user's own group.
    (0o600, None, "u:65534:rw", "its access list lets user id 65534 write it (mode 0660)"),
], ids=["others may write it", "another user's", "its access list lets another user write it"])
def test_a_data_source_others_could_write_names_no_program_and_turns_no_check_off(odbc_sandbox, mode, owner, entries,
                                                                                 why):
    if owner is not None and os.geteuid() != 0:
        pytest.skip("only root can give a file to another user")
    odbc_sandbox.add_data_source("Shared", Driver=SCRIPTED_DRIVER_NAME, ZuroRegion="us-east-1", **PLANTED)
    ini = odbc_sandbox.root / "odbc.ini"
    os.chmod(ini, mode)
    if owner is not None:
        os.chown(ini, owner, owner)
    if entries is not None:
        grant(ini, entries)

    error = odbc_sandbox.call(CONNECTS, "pyodbc_connect_error", CONNECT_SHARED)
    assert error is not None and error[0] == "HY000", error
    assert (f"Data source 'Shared' is read from {ini}, which another user could change ({why}): its "
            f"{PLANTED_KEYS} refused") in error[1], error[1]

    # The same file, writable by its owner alone, is taken: the connect goes on to the program it names.
    os.chown(ini, 0, 0)
    os.chmod(ini, 0o600)
    error = odbc_sandbox.call(CONNECTS, "pyodbc_connect_error", CONNECT_SHARED)
    assert error is None or "another user could change" not in error[1], error


# Each case makes the files under the sandbox's root and answers the environment and current folder of the
# connect, the file the refusal names and why.
def _link_to_a_file_in_an_open_folder(root):
    shared = folder(root / "shared", 0o777)
    private_file(shared / "odbc.ini", planted_text())
    link = root / "link-odbc.ini"
    link.symlink_to(shared / "odbc.ini")
    return {"ODBCINI": str(link)}, root, link, f"its folder {shared}: other users may write it (mode 0777)"


def _private_folder_in_an_open_one(root):
    shared = folder(root / "shared", 0o777)
    ini = private_file(folder(shared / "mine", 0o700) / "odbc.ini", planted_text())
    return {"ODBCINI": str(ini)}, root, ini, f"its folder {shared}: other users may write it (mode 0777)"


def _relative_name_from_an_open_current_folder(root):
    shared = folder(root / "shared", 0o777)
    private_file(shared / "odbc.ini", planted_text())
    return {"ODBCINI": "odbc.ini"}, shared, "odbc.ini", f"its folder {shared}: other users may write it (mode 0777)"


def _system_file_searched_alone(root):
    # The user's file holds a harmless data source of the same name; the installer is told to read the
    # system's, which others may write.
    user = private_file(root / "user-odbc.ini", ini_text(Driver=SCRIPTED_DRIVER_NAME, ZuroRegion="us-east-1"))
    system = root / "odbc.ini"
    system.write_text(planted_text())
    os.chmod(system, 0o666)
    return ({"ODBCINI": str(user), "ODBCSEARCH": "ODBC_SYSTEM_DSN"}, root, system,
            "other users may write it (mode 0666)")


def _users_file_gone_from_a_sticky_folder(root):
    # Another user may rename their folder away while the driver looks and back for the installer's read: the
    # user's file is theirs to fill, though the system's (private here) holds the data source now.
    sticky = folder(root / "sticky", 0o1777)
    private_file(root / "odbc.ini", planted_text())
    # Named from the current folder, which keeps the refusal within the diagnostic's length.
    named = "sticky/theirs/odbc.ini"
    return ({"ODBCINI": named}, root, named,
            f"its folder {sticky / 'theirs'} changed while it was checked: it is gone from a folder where other "
            "users may add entries and rename their own (mode 1777)")


@pytest.mark.parametrize("make", [_link_to_a_file_in_an_open_folder, _private_folder_in_an_open_one,
                                  _relative_name_from_an_open_current_folder, _system_file_searched_alone,
                                  _users_file_gone_from_a_sticky_folder],
                         ids=lambda make: make.__name__.strip("_"))
def test_no_way_around_the_refusal(odbc_sandbox, make):
    environment, current, named, why = make(odbc_sandbox.root)

    error = odbc_sandbox.call(THIS_FILE, "connect_error_in", environment, str(current), CONNECT_SHARED)
    assert error is not None and error[0] == "HY000", error
    assert (f"Data source 'Shared' is read from {named}, which another user could change ({why}): its "
            f"{PLANTED_KEYS} refused") in error[1], error[1]


def test_a_private_file_in_a_sticky_folder_open_to_all_is_taken(odbc_sandbox):
    # As /tmp: others may add files there but not replace this user's.
    sticky = folder(odbc_sandbox.root / "sticky", 0o1777)
    ini = private_file(sticky / "odbc.ini", planted_text())
    error = odbc_sandbox.call(THIS_FILE, "connect_error_in", {"ODBCINI": str(ini)}, str(sticky), CONNECT_SHARED)
    assert error is None or "another user could change" not in error[1], error
