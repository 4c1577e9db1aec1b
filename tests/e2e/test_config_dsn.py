"""Data-source set-up through the installer: SQLConfigDataSource (ctypes) reaching the driver's ConfigDSN,
odbcinst reading what it wrote, and the dialogs on a pseudo-terminal (the controlling terminal of a child)."""

import configparser
import json
import os
import pty
import select
import signal
import stat
import subprocess
import time
from pathlib import Path

import pytest

from conftest import DRIVER_NAME, E2E_DIR, PYTHON, REPO_ROOT, SCRIPTED_DRIVER_NAME, driver_library, \
    scripted_driver_library

THIS_FILE = Path(__file__).resolve()
REGISTER = REPO_ROOT / "scripts" / "register-driver.sh"

ODBC_ADD_DSN, ODBC_CONFIG_DSN, ODBC_REMOVE_DSN, ODBC_ADD_SYS_DSN = 1, 2, 3, 4
SECRET = "s3cret-Pa55"


@pytest.fixture
def setup_sandbox(odbc_sandbox):
    """The sandbox with both drivers registered by the register script (Setup= included), and the user's
    data sources in a file of their own under the sandbox's home."""
    # odbcinst loads no driver: it needs none of the sanitizer runtimes the tests preload.
    env = {key: value for key, value in odbc_sandbox.environ().items() if key != "LD_PRELOAD"}
    for name, library in ((DRIVER_NAME, driver_library()), (SCRIPTED_DRIVER_NAME, scripted_driver_library())):
        subprocess.run(["bash", str(REGISTER), "--name", name, str(library)], env=env, check=True,
                       capture_output=True, timeout=30)
    odbc_sandbox.user_ini = odbc_sandbox.home / ".odbc.ini"
    odbc_sandbox.system_ini = odbc_sandbox.root / "odbc.ini"
    return odbc_sandbox


def setup_env(sandbox) -> dict:
    env = sandbox.environ()
    env["ODBCINI"] = str(sandbox.user_ini)
    return env


def run_child(sandbox, function, *args):
    """`function(*args)` in a child interpreter with the set-up sandbox's environment (no terminal)."""
    script = (
        "import importlib.util, json, os, sys\n"
        f"sys.path.insert(0, {str(E2E_DIR)!r})\n"
        f"location = importlib.util.spec_from_file_location('odbc_work', {str(THIS_FILE)!r})\n"
        "module = importlib.util.module_from_spec(location)\n"
        "location.loader.exec_module(module)\n"
        f"print('__RESULT__' + json.dumps(getattr(module, {function!r})(*json.loads(sys.argv[1]))))\n"
    )
    completed = subprocess.run([PYTHON, "-c", script, json.dumps(list(args))], env=setup_env(sandbox),
                               capture_output=True, text=True, timeout=120, start_new_session=True)
    assert "__RESULT__" in completed.stdout, completed.stderr
    return json.loads(completed.stdout.rsplit("__RESULT__", 1)[1])


# ---- work done in the child -------------------------------------------------------------------------------

def _installer():
    import ctypes
    from odbc_ctypes import declare_installer

    return declare_installer(ctypes.CDLL("libodbcinst.so.2"))


def _installer_errors(inst):
    import ctypes
    errors = []
    for index in range(1, 9):
        code = ctypes.c_uint32()
        message = ctypes.create_string_buffer(1024)
        length = ctypes.c_uint16()
        if inst.SQLInstallerError(index, ctypes.byref(code), message, 1024, ctypes.byref(length)) != 0:
            break
        errors.append([code.value, message.value.decode()])
    return errors


def config_requests(requests, window=False):
    """Each request is [number, driver, {key: value}]; answers [result, installer errors] for each."""
    inst = _installer()
    results = []
    for number, driver, attributes in requests:
        listed = b"".join(f"{key}={value}".encode() + b"\0" for key, value in attributes.items()) + b"\0"
        result = inst.SQLConfigDataSource(1 if window else None, number, driver.encode(), listed)
        results.append([result, _installer_errors(inst)])
    return results


def driver_connect(connection_string, completion):
    import ctypes
    from odbc_ctypes import SQL_HANDLE_DBC, SQL_NTS, Odbc
    odbc = Odbc()
    env = odbc.environment()
    dbc = odbc.alloc(SQL_HANDLE_DBC, env)
    out = ctypes.create_string_buffer(4096)
    out_length = ctypes.c_int16()
    rc = odbc.lib.SQLDriverConnect(dbc, ctypes.c_void_p(1), connection_string.encode(), SQL_NTS, out, 4096,
                                   ctypes.byref(out_length), completion)
    record = odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)
    return {"rc": rc, "state": record[1], "message": record[3], "out": out.value.decode()}


# ---- installer requests without a window ------------------------------------------------------------------

def test_sqlconfigdatasource_adds_configures_and_removes(setup_sandbox):
    add = [ODBC_ADD_DSN, DRIVER_NAME, {"DSN": "Sales", "ZuroRegion": "eu-1", "Workgroup": "analysts", "PWD": SECRET}]
    configure = [ODBC_CONFIG_DSN, DRIVER_NAME, {"DSN": "Sales", "Description": "renamed"}]
    added, configured = run_child(setup_sandbox, "config_requests", [add, configure])
    assert added == [1, []] and configured == [1, []]
    text = setup_sandbox.user_ini.read_text()
    assert "[Sales]" in text and "Description=renamed" in text and "Workgroup=analysts" in text
    assert SECRET not in text
    assert stat.S_IMODE(setup_sandbox.user_ini.stat().st_mode) == 0o600

    shown = subprocess.run(["odbcinst", "-q", "-s", "-n", "Sales"], env=setup_env(setup_sandbox),
                           capture_output=True, text=True, timeout=30)
    assert "[Sales]" in shown.stdout
    assert "PWD=czNjcmV0LVBhNTU=" in shown.stdout

    unsupported, removed, removed_again = run_child(setup_sandbox, "config_requests", [
        [7, DRIVER_NAME, {"DSN": "Sales"}], [ODBC_REMOVE_DSN, DRIVER_NAME, {"DSN": "Sales"}],
        [ODBC_REMOVE_DSN, DRIVER_NAME, {}]])
    assert unsupported == [0, []]
    assert removed[0] == 1
    assert removed_again[0] == 0
    assert "[Sales]" not in setup_sandbox.user_ini.read_text()


def test_a_system_data_source_keeps_no_secret_and_says_so(setup_sandbox):
    [[result, errors]] = run_child(setup_sandbox, "config_requests", [
        [ODBC_ADD_SYS_DSN, DRIVER_NAME, {"DSN": "Shared", "UID": "u", "PWD": SECRET}]])
    assert result == 1
    assert errors == [[19, "The data source Shared was saved without PWD: a system data source is readable by "
                           "every user. Give it in the connection string instead."]]
    text = setup_sandbox.system_ini.read_text()
    assert "[Shared]" in text and "UID=u" in text
    assert "PWD" not in text


def test_a_value_the_file_cannot_hold_whole_fails_the_request(setup_sandbox):
    [[result, errors]] = run_child(setup_sandbox, "config_requests", [
        [ODBC_ADD_DSN, DRIVER_NAME, {"DSN": "Jwt", "ZuroRegion": "eu-1", "web_identity_token": "j" * 1500}]])
    assert result == 0
    assert errors == [[8, "The value of web_identity_token is too long to keep in a data source: 1500 characters, "
                          "at most 979."]]
    # Nothing of the refused data source was written: no half-written section to connect with.
    assert not setup_sandbox.user_ini.exists() or "[Jwt]" not in setup_sandbox.user_ini.read_text()


# ---- the file the installer writes, wherever $HOME points ---------------------------------------------------

def config_requests_reading_the_installers_file(requests):
    """config_requests, then the user data-source file the installer keeps without ODBCINI (in the login
    record's home): [results, its mode or None, its text]."""
    import pwd
    results = config_requests(requests)
    path = os.path.join(pwd.getpwuid(os.geteuid()).pw_dir, ".odbc.ini")
    if not os.path.exists(path):
        return [results, None, ""]
    with open(path) as file:
        return [results, stat.S_IMODE(os.stat(path).st_mode), file.read()]


def run_child_with_login_home_of_its_own(sandbox, function, *args):
    """`function(*args)` in a child without ODBCINI whose $HOME is the sandbox's home, while the installer
    writes the user's data sources into the login record's home: that home is a fresh empty folder of the
    child's own (a private mount), so the machine's real file is never touched."""
    import pwd
    login_home = pwd.getpwuid(os.geteuid()).pw_dir
    if Path(login_home).resolve() == sandbox.home.resolve():
        pytest.skip("the login record's home is the sandbox's home")
    namespace = ["unshare", "-m"] if os.geteuid() == 0 else ["unshare", "-Urm"]
    mount = 'mount -t tmpfs -o mode=0755 lumara-login-home "$1" && shift && exec "$@"'
    probe = subprocess.run([*namespace, "sh", "-c", mount, "sh", login_home, "true"], capture_output=True,
                           timeout=30)
    if probe.returncode != 0:
        pytest.skip("no private mount of the login record's home: " + probe.stderr.decode(errors="replace"))
    env = {key: value for key, value in sandbox.environ().items() if key != "ODBCINI"}
    script = (
        "import importlib.util, json, os, sys\n"
        f"sys.path.insert(0, {str(E2E_DIR)!r})\n"
        f"location = importlib.util.spec_from_file_location('odbc_work', {str(THIS_FILE)!r})\n"
        "module = importlib.util.module_from_spec(location)\n"
        "location.loader.exec_module(module)\n"
        f"print('__RESULT__' + json.dumps(getattr(module, {function!r})(*json.loads(sys.argv[1]))))\n"
    )
    completed = subprocess.run([*namespace, "sh", "-c", mount, "sh", login_home, PYTHON, "-c", script,
                                json.dumps(list(args))], env=env, capture_output=True, text=True, timeout=120)
    assert "__RESULT__" in completed.stdout, completed.stderr
    return json.loads(completed.stdout.rsplit("__RESULT__", 1)[1])


def test_secrets_go_only_into_a_private_file_where_the_installer_writes(setup_sandbox):
    secrets = {"PWD": SECRET, "SessionToken": "token-" + SECRET, "client_secret": "client-" + SECRET,
               "ProxyPWD": "proxy-" + SECRET}
    [[[result, errors]], mode, text] = run_child_with_login_home_of_its_own(
        setup_sandbox, "config_requests_reading_the_installers_file",
        [[ODBC_ADD_DSN, DRIVER_NAME, {"DSN": "Elsewhere", "ZuroRegion": "eu-1", "UID": "u", **secrets}]])
    assert (result, errors) == (1, [])
    assert "[Elsewhere]" in text and "UID=u" in text
    # The file the installer wrote is the one made private, before the secrets went into it.
    assert mode == 0o600, oct(mode or 0)
    assert "SessionToken=token-" + SECRET in text
    assert not (setup_sandbox.home / ".odbc.ini").exists()


def test_a_window_without_a_terminal_cannot_show_the_dialog(setup_sandbox):
    [[result, errors]] = run_child(setup_sandbox, "config_requests",
                                   [[ODBC_ADD_DSN, DRIVER_NAME, {"DSN": "Sales"}]], True)
    assert result == 0
    assert errors[0][0] == 11 and "no terminal is available" in errors[0][1]


def test_prompting_without_a_terminal_answers_im008_naming_the_missing_keys(setup_sandbox):
    result = run_child(setup_sandbox, "driver_connect",
                       "DRIVER={" + SCRIPTED_DRIVER_NAME + "};ZuroRegion=eu-1;UID=u", 1)
    assert (result["rc"], result["state"]) == (-1, "IM008")
    assert result["message"].endswith("Missing connection settings: PWD")


# ---- dialogs on a pseudo-terminal -------------------------------------------------------------------------

class TerminalSession:
    """A child interpreter whose controlling terminal is a pseudo-terminal the test types on. Its standard
    input and output are not the terminal, so everything shown there came through /dev/tty."""

    def __init__(self, sandbox, function, *args, module_file=THIS_FILE):
        self.result_file = sandbox.root / f"result-{time.monotonic_ns()}.json"
        script = (
            "import importlib.util, json, os, sys\n"
            "os.dup2(os.open(os.devnull, os.O_RDWR), 0)\n"
            f"os.dup2(os.open({str(self.result_file)!r}, os.O_WRONLY | os.O_CREAT, 0o600), 1)\n"
            f"sys.path.insert(0, {str(E2E_DIR)!r})\n"
            f"location = importlib.util.spec_from_file_location('odbc_work', {str(module_file)!r})\n"
            "module = importlib.util.module_from_spec(location)\n"
            "location.loader.exec_module(module)\n"
            f"print(json.dumps(getattr(module, {function!r})(*json.loads(sys.argv[1]))), flush=True)\n"
        )
        argv = [PYTHON, "-c", script, json.dumps(list(args))]
        env = setup_env(sandbox)
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execve(PYTHON, argv, env)
        self.seen = ""
        self.checked = 0

    def expect(self, text, timeout=20.0):
        deadline = time.monotonic() + timeout
        while text not in self.seen[self.checked:]:
            left = deadline - time.monotonic()
            if left <= 0:
                self.close()
                pytest.fail(f"{text!r} never appeared; the terminal showed:\n{self.seen}")
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    chunk = os.read(self.fd, 4096)
                except OSError:
                    chunk = b""
                if not chunk:
                    self.close()
                    pytest.fail(f"{text!r} never appeared; the terminal closed after:\n{self.seen}")
                self.seen += chunk.decode(errors="replace")
        self.checked = self.seen.index(text, self.checked) + len(text)

    def answer(self, prompt, line):
        self.expect(prompt)
        os.write(self.fd, (line + "\n").encode())

    def finish(self, timeout=30.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.fd], [], [], 0.2)
            if ready:
                try:
                    chunk = os.read(self.fd, 4096)
                except OSError:
                    chunk = b""
                self.seen += chunk.decode(errors="replace")
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                os.close(self.fd)
                assert os.waitstatus_to_exitcode(status) == 0, self.seen
                return json.loads(self.result_file.read_text())
        self.close()
        pytest.fail(f"the child did not finish; the terminal showed:\n{self.seen}")

    def close(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        except OSError:
            pass


# The main dialog's prompts after the region: each label names the key it sets unless it spells it.
MAIN_FIELDS_AFTER_REGION = ("Catalog [", "Database (Schema) [", "Workgroup [", "Engine Version [",
                            "Strova Output Location [", "Encryption options (StrovaOutputEncOption) [")


def walk_main_fields(session, region):
    """Enter through the main dialog's fields, typing the region."""
    session.answer("Data Source Name (DSN) [", "")
    session.answer("Description [", "")
    session.answer("Region (ZuroRegion) [", region)
    for prompt in MAIN_FIELDS_AFTER_REGION:
        session.answer(prompt, "")


def set_password_in_auth_dialog(session):
    session.answer("> ", "Authentication Options")
    session.expect("Authentication Options")
    session.answer("Authentication Type [", "")
    session.answer("Username (UID) [", "alice")
    session.answer("Password (PWD) [", SECRET)
    session.answer("Session Token [", "")
    session.answer("> ", "OK")


def section_entries(path, name: str) -> dict:
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read_string(path.read_text())
    return dict(parser[name])


def test_the_dialog_adds_a_data_source_without_showing_its_secret(setup_sandbox, tmp_path):
    # Driver-wide logging values, which the dialog shows and which stay the driver's.
    odbcinst = setup_sandbox.root / "odbcinst.ini"
    odbcinst.write_text(odbcinst.read_text().replace(f"[{DRIVER_NAME}]\n",
                                                     f"[{DRIVER_NAME}]\nLogLevel=WARN\nLogPath={tmp_path}\n", 1))
    session = TerminalSession(setup_sandbox, "config_requests", [[ODBC_ADD_DSN, DRIVER_NAME, {"DSN": "Tty"}]], True)
    session.expect("Velarin Lumara ODBC Configuration")
    session.expect("v4.0.0.0 (64-bit)")
    walk_main_fields(session, "eu-1")
    set_password_in_auth_dialog(session)
    session.answer("> ", "OK")
    assert session.finish() == [[1, []]]
    # Only what has a value of its own: no default, no name of the section, no driver-wide value.
    assert section_entries(setup_sandbox.user_ini, "Tty") == {
        "Driver": DRIVER_NAME, "ZuroRegion": "eu-1", "UID": "alice", "PWD": "czNjcmV0LVBhNTU="}
    assert SECRET not in session.seen


def test_cancel_in_the_dialog_stores_nothing(setup_sandbox):
    session = TerminalSession(setup_sandbox, "config_requests", [[ODBC_ADD_DSN, DRIVER_NAME, {"DSN": "Tty"}]], True)
    walk_main_fields(session, "eu-1")
    session.answer("> ", "Cancel")
    assert session.finish() == [[0, []]]
    assert not setup_sandbox.user_ini.exists() or "[Tty]" not in setup_sandbox.user_ini.read_text()


def test_the_dialogs_test_button_reports_the_connection(setup_sandbox):
    # The scripted build connects without a service, so the report of a made connection can be seen here.
    session = TerminalSession(setup_sandbox, "config_requests",
                              [[ODBC_ADD_DSN, SCRIPTED_DRIVER_NAME,
                                {"DSN": "Tty", "UID": "u", "PWD": SECRET, "Catalog": "cat"}]], True)
    walk_main_fields(session, "eu-1")
    session.answer("> ", "Test")
    session.expect("Connection test")
    session.expect("Successfully connected to: ")
    session.expect("Region: eu-1")
    session.expect("Catalog: cat")
    session.expect("Auth Type: Wardix Credentials")
    session.answer("> ", "Cancel")
    assert session.finish() == [[0, []]]
    assert SECRET not in session.seen


def test_driver_connect_prompts_on_the_terminal_for_a_missing_key_and_connects(setup_sandbox):
    session = TerminalSession(setup_sandbox, "driver_connect",
                              "DRIVER={" + SCRIPTED_DRIVER_NAME + "};ZuroRegion=eu-1;UID=alice", 1)
    session.answer("Password (PWD) [", SECRET)
    session.expect("Velarin Lumara ODBC Configuration")
    session.expect("Data Source Name (DSN): (not available)")
    session.expect("Region (ZuroRegion): eu-1")
    session.answer("> ", "OK")
    result = session.finish()
    assert result["rc"] == 0, result
    assert "UID=alice" in result["out"]
    assert SECRET not in session.seen


# ---- against the local service ----------------------------------------------------------------------------

def service_attributes(service) -> dict:
    """Where the local service listens, as data-source keys (no keys of the caller)."""
    values = service.connection_values()
    return {key: values[key] for key in ("EndpointOverride", "TrustedCerts", "ZuroRegion")}


def test_a_data_source_written_by_odbcinst_runs_queries_through_isql(setup_sandbox, local_service):
    template = setup_sandbox.root / "local.ini"
    lines = ["[Local]", f"Driver = {DRIVER_NAME}", "Workgroup = primary"]
    lines += [f"{key} = {value}" for key, value in service_attributes(local_service).items()]
    template.write_text("\n".join(lines) + "\n")
    env = {key: value for key, value in setup_env(setup_sandbox).items() if key != "LD_PRELOAD"}
    subprocess.run(["odbcinst", "-i", "-s", "-f", str(template)], env=env, check=True, capture_output=True,
                   timeout=30)
    assert "[Local]" in setup_sandbox.user_ini.read_text()

    # The keys as isql passes them to SQLConnect.
    shown = subprocess.run(["isql", "-v", "-b", "Local", local_service.access_key, local_service.secret_key],
                           input="SELECT name FROM people ORDER BY id\n", env=setup_env(setup_sandbox),
                           capture_output=True, text=True, timeout=60)
    assert shown.returncode == 0, shown.stdout + shown.stderr
    names = [line.strip("| ").strip() for line in shown.stdout.splitlines() if line.startswith("|")]
    assert names == ["name", "Ada", "Grace", "Linus", "Zoë"]


def test_the_dialogs_test_button_connects_to_the_service(setup_sandbox, local_service):
    attributes = {"DSN": "Tty", "UID": local_service.access_key, "PWD": local_service.secret_key,
                  **service_attributes(local_service)}
    session = TerminalSession(setup_sandbox, "config_requests", [[ODBC_ADD_DSN, DRIVER_NAME, attributes]], True)
    walk_main_fields(session, "")
    session.answer("> ", "Test")
    session.expect("Connection test")
    session.expect("Successfully connected to: ")
    session.expect(f"Region: {local_service.region}")
    session.expect("Workgroup: primary")
    session.answer("> ", "Cancel")
    assert session.finish() == [[0, []]]
    assert local_service.secret_key not in session.seen


def test_driver_connect_prompts_for_the_password_and_connects_to_the_service(setup_sandbox, local_service):
    values = {"DRIVER": "{" + DRIVER_NAME + "}", **service_attributes(local_service), "UID": local_service.access_key}
    session = TerminalSession(setup_sandbox, "driver_connect", ";".join(f"{k}={v}" for k, v in values.items()), 1)
    session.answer("Password (PWD) [", local_service.secret_key)
    session.expect("Velarin Lumara ODBC Configuration")
    session.answer("> ", "OK")
    result = session.finish()
    assert result["rc"] in (0, 1), result
    assert f"UID={local_service.access_key}" in result["out"]
    assert local_service.secret_key not in session.seen
    signed = [r for r in local_service.requests() if (r.get("target") or "").endswith("GetWorkGroup")]
    assert signed, "the connection reached the service"
