"""The connection string a connect hands back holds no secret but the password: unixODBC saves it to a file
data source (SAVEFILE) that leaves out PWD alone and that others may read. Keys the driver does not read may
be secrets under any name: they are left out of it and masked in the log."""

import stat

from conftest import SCRIPTED_DRIVER_NAME

THIS_FILE = __file__
SECRETS = {
    "SessionToken": "planted-session-token",
    "client_secret": "planted-client-secret",
    "web_identity_token": "eyJhbGciOiJub25lIn0.eyJzdWIiOiJ1In0.",
    "ProxyPWD": "planted-proxy-password",
    "StrovaOutputEncKEMRAKey": "planted-key-id",
}
# Keys the driver does not read, named as an application may name a secret.
UNREAD_SECRETS = {name: f"planted-{name.lower()}-value" for name in (
    "PASSWD", "Pass", "Passphrase", "Passcode", "OTP", "PIN", "Credential", "Cookie", "Bearer", "JWT", "Assertion",
    "Auth", "Signature", "Colour")}


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def connect_with_savefile(connection_string, savefile):
    """SQLDriverConnect through unixODBC with SAVEFILE: the out string, and the saved file's text and mode."""
    import ctypes
    import os

    from odbc_ctypes import SQL_DRIVER_NOPROMPT, SQL_HANDLE_DBC, SQL_NTS, Odbc

    odbc = Odbc()
    env = odbc.environment()
    dbc = odbc.alloc(SQL_HANDLE_DBC, env)
    out = ctypes.create_string_buffer(4096)
    length = ctypes.c_int16(0)
    text = f"{connection_string}SAVEFILE={savefile};".encode()
    rc = odbc.lib.SQLDriverConnect(dbc, None, text, SQL_NTS, out, len(out), ctypes.byref(length),
                                   SQL_DRIVER_NOPROMPT)
    assert rc in (0, 1), odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)
    odbc.lib.SQLDisconnect(dbc)
    odbc.lib.SQLFreeHandle(SQL_HANDLE_DBC, dbc)
    odbc.lib.SQLFreeHandle(1, env)
    saved = open(savefile).read() if os.path.exists(savefile) else None
    mode = os.stat(savefile).st_mode if saved is not None else None
    return out.value.decode(), saved, mode


# ---- tests --------------------------------------------------------------------------------------------------

def test_the_out_string_and_the_saved_file_hold_no_secret(odbc_sandbox, tmp_path):
    values = {"ZuroRegion": "us-east-1", "UID": "AKIDZUROKEY", "PWD": "the-secret-key", **SECRETS}
    connection_string = "DRIVER={" + SCRIPTED_DRIVER_NAME + "};" + "".join(f"{k}={v};" for k, v in values.items())
    savefile = tmp_path / "saved.dsn"
    out, saved, mode = odbc_sandbox.call(THIS_FILE, "connect_with_savefile", connection_string, str(savefile))

    assert saved is not None, "unixODBC wrote no SAVEFILE"
    for key, secret in SECRETS.items():
        assert secret not in out, (key, out)
        assert secret not in saved, (key, oct(stat.S_IMODE(mode)), saved)
    # What a reconnect needs to name the account stays; the password is the application's to give again
    # when it reads the file, and the out string keeps it as psqlODBC's does.
    assert "UID=AKIDZUROKEY;" in out and "PWD=the-secret-key;" in out, out
    assert "AKIDZUROKEY" in saved and "the-secret-key" not in saved, saved


def test_keys_the_driver_does_not_read_stay_out_of_the_out_string_the_saved_file_and_the_log(odbc_sandbox, tmp_path):
    logs = tmp_path / "logs"
    odbc_sandbox.set_driver_values(LogLevel="TRACE", LogPath=str(logs))
    values = {"ZuroRegion": "us-east-1", "UID": "AKIDZUROKEY", "PWD": "the-secret-key", **UNREAD_SECRETS}
    connection_string = "DRIVER={" + SCRIPTED_DRIVER_NAME + "};" + "".join(f"{k}={v};" for k, v in values.items())
    savefile = tmp_path / "saved.dsn"
    out, saved, _ = odbc_sandbox.call(THIS_FILE, "connect_with_savefile", connection_string, str(savefile))

    logged = "".join(log.read_text() for log in logs.iterdir())
    for key, secret in UNREAD_SECRETS.items():
        assert f"{key}=" not in out and secret not in saved, (key, out, saved)
        assert secret not in logged, (key, [line for line in logged.splitlines() if secret in line])
        # The log still names the key, so that a misspelt one can be found.
        assert f"Set attribute: {key} to value: *****" in logged, key
    assert "ZuroRegion=us-east-1;" in out and "UID=AKIDZUROKEY;" in out, out
