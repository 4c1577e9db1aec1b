"""A process that ends without freeing its handles: the driver leaves them to the operating system and its
log says how many environments were left."""

from pathlib import Path

from conftest import SCRIPTED_DRIVER_NAME

THIS_FILE = Path(__file__).resolve()
CONNECTION = "DRIVER={" + SCRIPTED_DRIVER_NAME + "};ZuroRegion=us-east-1;UID=key;PWD=secret;Workgroup=primary;"


def connect_and_leave(environments):
    """Connects once in each of `environments` fresh environments and returns without freeing anything."""
    from odbc_ctypes import SQL_HANDLE_DBC, Odbc

    odbc = Odbc()
    codes = []
    for _ in range(environments):
        env = odbc.environment()
        dbc = odbc.alloc(SQL_HANDLE_DBC, env)
        codes.append(odbc.driver_connect(dbc, CONNECTION))
    return codes


def test_the_log_counts_the_environments_left_open_at_exit(odbc_sandbox, tmp_path):
    log_folder = tmp_path / "log"
    log_folder.mkdir(mode=0o700)
    odbc_sandbox.set_driver_values(LogLevel="DEBUG", LogPath=str(log_folder))
    for environments in (0, 2):
        for old in log_folder.iterdir():
            old.unlink()
        codes = odbc_sandbox.call(THIS_FILE, "connect_and_leave", environments)
        assert codes == [0] * environments
        lines = [line for path in log_folder.iterdir() for line in path.read_text().splitlines()
                 if "Driver destructor completed" in line]
        if environments == 0:
            # No handle reached the driver: the driver manager never loaded it, and nothing is logged.
            assert lines == []
            continue
        assert len(lines) == 1, lines
        assert lines[0].rstrip().endswith(
            "Driver::~Driver: Driver destructor completed, environment handles left to the OS: %d" % environments), \
            lines[0]
