"""A LogPath folder another user could change is not written to, as the cache folder is not: the log stays
off and the driver says why on the standard error stream. The tests run as root, which gives a folder to
"another user" (nobody) with chown."""

import os
import stat

import pytest

from conftest import SCRIPTED_DRIVER_NAME

THIS_FILE = __file__
CONNECT = "DRIVER={" + SCRIPTED_DRIVER_NAME + "};ZuroRegion=us-east-1;UID=u;PWD=p;"
NOBODY = 65534


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def connect_and_read_standard_error(connection_string, error_file):
    """One connect and disconnect with the standard error stream sent to a file; the file's text."""
    import pyodbc

    saved = os.dup(2)
    with open(error_file, "w") as sink:
        os.dup2(sink.fileno(), 2)
    try:
        pyodbc.connect(connection_string, autocommit=True).close()
    finally:
        os.dup2(saved, 2)
    return open(error_file).read()


# ---- tests --------------------------------------------------------------------------------------------------

@pytest.mark.skipif(os.geteuid() != 0, reason="only root can give a folder to another user")
@pytest.mark.parametrize("case", ["another user's 0777 folder", "a link planted in a folder open to all"])
def test_a_log_folder_another_user_could_change_is_not_written_to(odbc_sandbox, tmp_path, case):
    shared = tmp_path / "shared"
    shared.mkdir()
    os.chmod(shared, 0o777)  # no sticky bit: anyone may replace what is in it
    folder = shared / "logs"
    if case == "another user's 0777 folder":
        folder.mkdir()
        os.chmod(folder, 0o777)
        os.chown(folder, NOBODY, NOBODY)
        written_to = folder
        reason = "it belongs to user id 65534 (mode 0777)"
    else:
        theirs = tmp_path / "theirs"
        theirs.mkdir()
        os.chown(theirs, NOBODY, NOBODY)
        folder.symlink_to(theirs)
        os.lchown(folder, NOBODY, NOBODY)
        written_to = theirs
        reason = "it is a symbolic link"
    odbc_sandbox.set_driver_values(LogLevel="INFO", LogPath=str(folder))

    warned = odbc_sandbox.call(THIS_FILE, "connect_and_read_standard_error", CONNECT, str(tmp_path / "stderr"))
    assert list(written_to.iterdir()) == []
    assert (f"WARN: the driver log is off: the LogPath folder {folder} may not hold this user's log: {reason}"
            in warned), warned


def test_a_private_log_folder_is_written_to(odbc_sandbox, tmp_path):
    folder = tmp_path / "logs"
    odbc_sandbox.set_driver_values(LogLevel="INFO", LogPath=str(folder))
    warned = odbc_sandbox.call(THIS_FILE, "connect_and_read_standard_error", CONNECT, str(tmp_path / "stderr"))
    [log] = list(folder.iterdir())
    assert stat.S_IMODE(log.stat().st_mode) == 0o600 and "WARN" not in warned, warned
