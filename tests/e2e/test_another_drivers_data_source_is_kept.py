"""A data source of the user's that belongs to another driver (SQLite's, say, or another installation of this
driver) is never replaced by the scripts that write one: scripts/configure-dsn.py, local-service-connection.sh
--dsn and demo.sh name its driver and change nothing, unless the user asks for it to be replaced in so many
words (--replace); the user's other data sources stay as they are."""

import subprocess

import pytest

from conftest import DRIVER_NAME, REPO_ROOT, SERVICE_DIR, driver_library, private_folders
from test_config_dsn import SECRET, TerminalSession, setup_env, setup_sandbox, walk_main_fields  # noqa: F401
from test_configure_dsn_command import COMMAND, run_command  # noqa: F401
from test_demo_output import demo_copy
from test_local_service_connection import run_script, without_preload

THIS_FILE = __file__
OTHER = "[Other]\nDriver=PostgreSQL Unicode\nServername=db.lan\n"

# Each case: the section the user has, and what the refusal names as its owner.
OTHER_DRIVERS = {
    "SQLite": ("[mydb]\nDriver=SQLite3\nDatabase=~/my.db\n", 'the driver "SQLite3"'),
    "another installation's library": (
        "[mydb]\nDriver=/opt/vendor/lib/liblumaraodbc.so\nZuroRegion=eu-west-1\nWorkgroup=finance\n",
        "the library /opt/vendor/lib/liblumaraodbc.so"),
    "a section without a driver": ("[mydb]\nDescription=half written\n", "no driver"),
}


@pytest.mark.parametrize("case", OTHER_DRIVERS)
def test_configure_dsn_refuses_another_drivers_data_source(setup_sandbox, case):
    section, owner = OTHER_DRIVERS[case]
    setup_sandbox.user_ini.write_text(section + "\n" + OTHER)
    before = setup_sandbox.user_ini.read_bytes()
    finished = subprocess.run([str(COMMAND), "mydb"], env=setup_env(setup_sandbox), capture_output=True, text=True,
                              timeout=60, stdin=subprocess.DEVNULL)
    assert finished.returncode == 1, finished.stdout + finished.stderr
    assert f'data source "mydb" belongs to {owner}' in finished.stderr and "--replace" in finished.stderr
    assert setup_sandbox.user_ini.read_bytes() == before


def test_configure_dsn_replaces_it_when_asked_and_keeps_the_others(setup_sandbox):
    setup_sandbox.user_ini.write_text(OTHER_DRIVERS["SQLite"][0] + "\n" + OTHER)
    session = TerminalSession(setup_sandbox, "run_command", "--replace", "mydb", module_file=THIS_FILE)
    walk_main_fields(session, "eu-1")
    session.answer("> ", "Authentication Options")
    session.answer("Authentication Type [", "")
    session.answer("Username (UID) [", "alice")
    session.answer("Password (PWD) [", SECRET)
    session.answer("Session Token [", "")
    session.answer("> ", "OK")
    session.answer("> ", "OK")
    session.expect("A data source named mydb exists already. Replace it?")
    session.answer("> ", "Replace")
    status, out, errors = session.finish()
    assert (status, out) == (0, 'Replaced the user data source "mydb".\n'), errors
    text = setup_sandbox.user_ini.read_text()
    assert f"Driver={DRIVER_NAME}" in text and "ZuroRegion=eu-1" in text and "SQLite3" not in text
    # Nothing of the other driver's data source is carried into the new one, nor shown in the dialog.
    assert "my.db" not in text and "my.db" not in session.seen, text
    assert OTHER in text


def stop_service(environment: dict, state) -> None:
    """Stops a service a failing run may have left."""
    subprocess.run(["bash", str(SERVICE_DIR / "stop.sh"), "--state-dir", str(state)], env=environment, timeout=30,
                   check=False, capture_output=True)


def odbc_folder(tmp_path, user_text: str) -> dict:
    """A private ODBC set-up with the driver registered and the user's data sources as given."""
    folder = tmp_path / "odbc"
    folder.mkdir()
    (folder / "user-odbc.ini").write_text(user_text)
    environment = {**private_folders(tmp_path), "ODBCSYSINI": str(folder), "ODBCINI": str(folder / "user-odbc.ini")}
    environment.pop("ODBCINSTINI", None)
    return without_preload(environment)


def register(environment: dict, library) -> None:
    subprocess.run(["bash", str(REPO_ROOT / "scripts" / "register-driver.sh"), str(library)], env=environment,
                   check=True, capture_output=True, timeout=60)


@pytest.mark.parametrize("case", OTHER_DRIVERS)
def test_local_service_connection_refuses_it_before_starting_anything(tmp_path, case):
    section, owner = OTHER_DRIVERS[case]
    environment = odbc_folder(tmp_path, section + "\n" + OTHER)
    register(environment, driver_library())
    user_file = tmp_path / "odbc" / "user-odbc.ini"
    before = user_file.read_bytes()
    state = tmp_path / "service"
    shown = run_script(environment, "--dsn", "mydb", "--state-dir", str(state))
    assert shown.returncode == 1, shown.stdout + shown.stderr
    assert f'data source "mydb" in {user_file} belongs to {owner}' in shown.stderr, shown.stderr
    assert "--replace" in shown.stderr
    assert user_file.read_bytes() == before and not state.exists()


def test_local_service_connection_replaces_it_when_asked(tmp_path):
    environment = odbc_folder(tmp_path, OTHER_DRIVERS["SQLite"][0] + "\n" + OTHER)
    register(environment, driver_library())
    state = tmp_path / "service"
    try:
        shown = run_script(environment, "--dsn", "mydb", "--replace", "--state-dir", str(state), "--quiet")
        assert shown.returncode == 0, shown.stdout + shown.stderr
        text = (tmp_path / "odbc" / "user-odbc.ini").read_text()
        assert "[mydb]" in text and "SQLite3" not in text and "Database" not in text
        assert OTHER in text, text
        # A data source of this driver, by its name or by its library's path, is rewritten without --replace.
        for driver in (DRIVER_NAME, str(driver_library())):
            (tmp_path / "odbc" / "user-odbc.ini").write_text(f"[mydb]\nDriver={driver}\n")
            again = run_script(environment, "--dsn", "mydb", "--state-dir", str(state), "--quiet")
            assert again.returncode == 0, again.stdout + again.stderr
    finally:
        stop_service(environment, state)


def test_the_demo_refuses_it_before_it_builds(tmp_path):
    repo = demo_copy(tmp_path)
    section = '[Lumara local service]\nDriver=SQLite3\nDatabase=~/my.db\n'
    environment = odbc_folder(tmp_path, section + "\n" + OTHER)
    user_file = tmp_path / "odbc" / "user-odbc.ini"
    done = subprocess.run(["bash", str(repo / "scripts" / "demo.sh")], capture_output=True, text=True, timeout=120,
                          env=environment, stdin=subprocess.DEVNULL)
    assert done.returncode == 1, done.stdout + done.stderr
    assert 'data source "Lumara local service"' in done.stderr and 'the driver "SQLite3"' in done.stderr
    assert user_file.read_text() == section + "\n" + OTHER
    assert not (repo / "build").exists(), "the demo built before it refused"


# Names unixODBC would not keep as given: it drops blanks at a section name's ends and ends the name at its first
# "]", so each of these would be written, and read back, as the user's [mydb]; a line break starts a section of
# its own; its installer refuses "=". Each is refused, with why, and the user's file is left byte for byte, as is
# a name longer than unixODBC connects to.
CHANGED_NAMES = {
    "a blank at the end": ("mydb ", "blanks at its ends"),
    "a blank at the start": (" mydb", "blanks at its ends"),
    "a tab at the end": ("mydb\t", "blanks at its ends"),
    "a closing bracket": ("mydb]", "bracket"),
    "a line break": ("x]\n[mydb", "line break"),
    "an equals sign": ("my=db", "'='"),
    # Stored as given, but no connect reaches it (SQLConnect answers S1090, DSN= in a string IM012).
    "33 bytes": ("my" + "d" * 30 + "b", "33 bytes long"),
}
SQLITE = OTHER_DRIVERS["SQLite"][0]


@pytest.mark.parametrize("case", CHANGED_NAMES)
def test_a_name_unixodbc_would_change_is_refused_by_both_commands(setup_sandbox, tmp_path, case):
    name, why = CHANGED_NAMES[case]
    setup_sandbox.user_ini.write_text(SQLITE + "\n" + OTHER)
    before = setup_sandbox.user_ini.read_bytes()
    environment = without_preload(setup_env(setup_sandbox))
    state = tmp_path / "service"
    try:
        for command in (["bash", str(REPO_ROOT / "scripts" / "local-service-connection.sh"), "--dsn", name,
                         "--state-dir", str(state), "--quiet"], [str(COMMAND), name]):
            done = subprocess.run(command, env=environment, capture_output=True, text=True, timeout=60,
                                  stdin=subprocess.DEVNULL)
            assert done.returncode == 2, (command, done.stdout, done.stderr)
            assert "cannot be used" in done.stderr and why in done.stderr, done.stderr
            assert setup_sandbox.user_ini.read_bytes() == before, command
            assert not state.exists()
    finally:
        stop_service(environment, state)


# unixODBC matches a data source's name in any case, and odbcinst, replacing the first section of the name, writes
# into the next one: the user's [MyDB] below a [mydb] of this driver counts as much as the first.
FOLDED = f"[mydb]\nDriver={DRIVER_NAME}\nZuroRegion=eu-1\n\n[MyDB]\nDriver=SQLite3\nDatabase=~/my.db\n\n{OTHER}"


def test_a_section_of_the_name_in_another_case_is_checked_too(setup_sandbox, tmp_path):
    setup_sandbox.user_ini.write_text(FOLDED)
    environment = without_preload(setup_env(setup_sandbox))
    state = tmp_path / "service"
    try:
        for command in (["bash", str(REPO_ROOT / "scripts" / "local-service-connection.sh"), "--dsn", "mydb",
                         "--state-dir", str(state), "--quiet"], [str(COMMAND), "mydb"]):
            done = subprocess.run(command, env=environment, capture_output=True, text=True, timeout=60,
                                  stdin=subprocess.DEVNULL)
            assert done.returncode == 1, (command, done.stdout, done.stderr)
            assert 'data source "MyDB"' in done.stderr and 'the driver "SQLite3"' in done.stderr, done.stderr
            assert 'takes it for "mydb"' in done.stderr, done.stderr
            assert setup_sandbox.user_ini.read_text() == FOLDED, command
            assert not state.exists()
    finally:
        stop_service(environment, state)


def test_the_demo_checks_every_section_of_its_name_before_it_builds(tmp_path):
    repo = demo_copy(tmp_path)
    text = (f"[Lumara local service]\nDriver={DRIVER_NAME}\n\n[LUMARA LOCAL SERVICE]\nDriver=SQLite3\n"
            f"Database=~/my.db\n\n{OTHER}")
    environment = odbc_folder(tmp_path, text)
    done = subprocess.run(["bash", str(repo / "scripts" / "demo.sh")], capture_output=True, text=True, timeout=120,
                          env=environment, stdin=subprocess.DEVNULL)
    assert done.returncode == 1, done.stdout + done.stderr
    assert 'data source "LUMARA LOCAL SERVICE"' in done.stderr and 'the driver "SQLite3"' in done.stderr
    assert (tmp_path / "odbc" / "user-odbc.ini").read_text() == text
    assert not (repo / "build").exists(), "the demo built before it refused"
