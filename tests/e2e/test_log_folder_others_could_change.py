"""A LogPath folder another user could change is not written to, as the cache folder is not: the log stays
off and the driver says why on the standard error stream. Every folder on its way from the root counts, and
a link is seen as one however the path is spelled after it. The tests run as root, which gives a folder to
"another user" (nobody) with chown."""

import os
import stat
import subprocess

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


def connect_after_an_open_log_file(connection_string, folder):
    """One connect after a log file readable by all was left under the name this process writes; its mode."""
    import pyodbc

    # The file is named after the thread that makes the first ODBC call: this one, whose id is the pid.
    log = os.path.join(folder, f"lumara_tid{os.getpid()}_0.log")
    with open(log, "w") as earlier:
        earlier.write("an earlier line\n")
    os.chmod(log, 0o644)
    pyodbc.connect(connection_string, autocommit=True).close()
    return stat.S_IMODE(os.stat(log).st_mode), open(log).read().count("\n")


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


@pytest.mark.skipif(os.geteuid() != 0, reason="only root can give a link to another user")
@pytest.mark.parametrize("spelling", ["//", "/.", "/./", ""])
def test_a_planted_link_is_seen_however_the_path_ends(odbc_sandbox, tmp_path, spelling):
    shared = tmp_path / "shared"
    shared.mkdir()
    os.chmod(shared, 0o777)
    mine = tmp_path / "mine"  # a private folder of this user, which the link leads to
    mine.mkdir(mode=0o700)
    link = shared / "logs"
    link.symlink_to(mine)
    os.lchown(link, NOBODY, NOBODY)
    odbc_sandbox.set_driver_values(LogLevel="INFO", LogPath=str(link) + spelling)

    warned = odbc_sandbox.call(THIS_FILE, "connect_and_read_standard_error", CONNECT, str(tmp_path / "stderr"))
    assert list(mine.iterdir()) == []
    assert (f"WARN: the driver log is off: the LogPath folder {link} may not hold this user's log: it is a "
            "symbolic link") in warned, warned


def test_a_private_folder_inside_one_others_may_write_is_not_written_to(odbc_sandbox, tmp_path):
    shared = tmp_path / "shared"
    shared.mkdir()
    os.chmod(shared, 0o777)
    folder = shared / "logs"
    folder.mkdir(mode=0o700)
    odbc_sandbox.set_driver_values(LogLevel="INFO", LogPath=str(folder))

    warned = odbc_sandbox.call(THIS_FILE, "connect_and_read_standard_error", CONNECT, str(tmp_path / "stderr"))
    assert list(folder.iterdir()) == []
    assert (f"WARN: the driver log is off: the LogPath folder {folder} may not hold this user's log: its folder "
            f"{shared}: other users may write it (mode 0777)") in warned, warned


def test_a_private_folder_whose_access_list_lets_another_user_write_it_is_not_written_to(odbc_sandbox, tmp_path):
    folder = tmp_path / "logs"
    folder.mkdir(mode=0o700)
    subprocess.run(["setfacl", "-m", "u:65534:rwx", str(folder)], check=True)
    odbc_sandbox.set_driver_values(LogLevel="INFO", LogPath=str(folder))

    warned = odbc_sandbox.call(THIS_FILE, "connect_and_read_standard_error", CONNECT, str(tmp_path / "stderr"))
    assert list(folder.iterdir()) == []
    # The list's mask stands in the group bits: 0770 of the user's own group.
    assert (f"WARN: the driver log is off: the LogPath folder {folder} may not hold this user's log: its access list "
            "lets user id 65534 write it (mode 0770)") in warned, warned


def test_an_own_log_file_others_may_read_is_made_private_before_it_is_appended_to(odbc_sandbox, tmp_path):
    folder = tmp_path / "logs"
    folder.mkdir(mode=0o700)
    odbc_sandbox.set_driver_values(LogLevel="INFO", LogPath=str(folder))
    mode, lines = odbc_sandbox.call(THIS_FILE, "connect_after_an_open_log_file", CONNECT, str(folder))
    assert (oct(mode), lines > 1) == (oct(0o600), True)
