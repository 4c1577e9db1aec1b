"""What a new user meets while setting a data source up: the terminal dialogs (through a pseudo-terminal),
SQLConfigDataSource with a key it does not know, a PWD written by odbcinst, a LogPath folder that does not
exist yet."""

import stat

from conftest import DRIVER_NAME, SCRIPTED_DRIVER_NAME
from test_config_dsn import (MAIN_FIELDS_AFTER_REGION, ODBC_ADD_DSN, SECRET, TerminalSession, run_child,  # noqa: F401
                             setup_sandbox, walk_main_fields)

THIS_FILE = __file__


def connect_error(connection_string):
    import pyodbc

    try:
        pyodbc.connect(connection_string, autocommit=True, timeout=60).close()
        return None
    except pyodbc.Error as error:
        return list(error.args)


# ---- the terminal dialogs ---------------------------------------------------------------------------------

def test_enter_at_the_menu_takes_ok_as_the_menu_says(setup_sandbox):
    session = TerminalSession(setup_sandbox, "config_requests",
                              [[ODBC_ADD_DSN, DRIVER_NAME, {"DSN": "Tty", "UID": "u", "PWD": SECRET}]], True)
    walk_main_fields(session, "eu-1")
    session.expect("Choose (Enter: OK):")
    session.answer("> ", "")
    assert session.finish() == [[1, []]]
    assert "No such choice" not in session.seen
    assert "ZuroRegion=eu-1" in setup_sandbox.user_ini.read_text()


def test_the_test_result_has_no_editing_hint_above_it(setup_sandbox):
    session = TerminalSession(setup_sandbox, "config_requests",
                              [[ODBC_ADD_DSN, SCRIPTED_DRIVER_NAME, {"DSN": "Tty", "UID": "u", "PWD": SECRET}]], True)
    walk_main_fields(session, "eu-1")
    session.answer("> ", "Test")
    session.expect("Successfully connected to: ")
    session.answer("> ", "Cancel")
    assert session.finish() == [[0, []]]
    report = session.seen[session.seen.index("Connection test"):session.seen.index("Successfully connected to: ")]
    assert "Enter keeps a value" not in report, report


def test_labels_name_the_keys_they_set(setup_sandbox):
    session = TerminalSession(setup_sandbox, "config_requests", [[ODBC_ADD_DSN, DRIVER_NAME, {"DSN": "Tty"}]], True)
    session.answer("Data Source Name (DSN) [Tty]: ", "")
    session.answer("Description []: ", "")
    session.answer("Region (ZuroRegion) []: ", "eu-1")
    session.answer("Catalog [", "")
    session.answer("Database (Schema) [default]: ", "")
    session.close()


def test_the_endpoint_page_offers_the_catalog_service_endpoint(setup_sandbox):
    session = TerminalSession(setup_sandbox, "config_requests", [[ODBC_ADD_DSN, DRIVER_NAME, {"DSN": "Tty"}]], True)
    walk_main_fields(session, "eu-1")
    session.answer("> ", "Endpoint Overrides")
    session.answer("Lumara (EndpointOverride) []: ", "https://127.0.0.1:8443")
    for _ in range(8):
        session.answer("]: ", "")
    session.answer("Ledra (LedraEndpointOverride) []: ", "https://127.0.0.1:8443")
    session.answer("Trusted CA Certificate (TrustedCerts) []: ", "")
    session.answer("> ", "OK")
    session.answer("> ", "OK")
    session.answer("> ", "Save anyway")
    assert session.finish() == [[1, []]]
    assert "LedraEndpointOverride=https://127.0.0.1:8443" in setup_sandbox.user_ini.read_text()


def test_a_connect_missing_only_the_password_asks_for_it_by_name_without_echo(setup_sandbox):
    session = TerminalSession(setup_sandbox, "driver_connect",
                              "DRIVER={" + SCRIPTED_DRIVER_NAME + "};ZuroRegion=eu-1;UID=alice", 1)
    session.expect("PWD")
    head = session.seen
    assert "Data Source Name" not in head, head
    session.answer(":", SECRET)
    session.answer("> ", "")
    result = session.finish()
    assert result["rc"] == 0, result
    assert SECRET not in session.seen


def test_ok_with_a_required_key_missing_names_the_key(setup_sandbox):
    session = TerminalSession(setup_sandbox, "config_requests", [[ODBC_ADD_DSN, DRIVER_NAME, {"DSN": "Tty"}]], True)
    walk_main_fields(session, "")
    session.answer("> ", "OK")
    session.answer('"OK" needs Region (ZuroRegion) first.', "eu-1")
    session.answer("> ", "OK")
    session.answer("> ", "Save anyway")
    assert session.finish() == [[1, []]]
    assert "ZuroRegion=eu-1" in setup_sandbox.user_ini.read_text()


def test_ok_with_a_name_the_installer_refuses_says_why_and_asks_it_again(setup_sandbox):
    session = TerminalSession(setup_sandbox, "config_requests", [[ODBC_ADD_DSN, DRIVER_NAME, {"DSN": "Tty"}]], True)
    session.answer("Data Source Name (DSN) [Tty]: ", "Bad;Name")
    session.answer("Description []: ", "")
    session.answer("Region (ZuroRegion) []: ", "eu-1")
    for prompt in MAIN_FIELDS_AFTER_REGION:
        session.answer(prompt, "")
    session.answer("> ", "OK")
    session.expect('[Invalid data-source name]')
    session.answer('Data Source Name (DSN) [Bad;Name]: ', "Good")
    session.answer("> ", "OK")
    session.answer("> ", "Save anyway")
    assert session.finish() == [[1, []]]
    assert "[Good]" in setup_sandbox.user_ini.read_text()


# ---- SQLConfigDataSource, DSN values and logging -----------------------------------------------------------

def test_sqlconfigdatasource_keeps_or_names_a_key_it_does_not_know(setup_sandbox):
    [[result, errors]] = run_child(setup_sandbox, "config_requests", [
        [ODBC_ADD_DSN, DRIVER_NAME, {"DSN": "Typo", "ZuroRegion": "eu-1", "Workgrup": "trino"}]])
    kept = result == 1 and "Workgrup=trino" in setup_sandbox.user_ini.read_text()
    refused = result == 0 and any("Workgrup" in message for _, message in errors)
    assert kept or refused, (result, errors)


def test_a_data_source_password_that_is_not_base64_says_the_rule(odbc_sandbox, local_service):
    values = local_service.connection_values()
    odbc_sandbox.add_data_source("PlainPwd", **{key: values[key] for key in ("EndpointOverride", "TrustedCerts",
                                                                             "ZuroRegion", "UID")},
                                 PWD="plain text password!")
    error = odbc_sandbox.call(THIS_FILE, "connect_error", "DSN=PlainPwd")
    assert error is not None and "Base64" in error[1], error


def test_a_missing_log_folder_is_made_private(odbc_sandbox, tmp_path):
    folder = tmp_path / "not-yet" / "logs"
    odbc_sandbox.set_driver_values(LogLevel="INFO", LogPath=str(folder))
    odbc_sandbox.call(THIS_FILE, "connect_error", "DRIVER={" + DRIVER_NAME + "};UID=u;PWD=p")
    assert folder.is_dir()
    assert stat.S_IMODE(folder.stat().st_mode) == 0o700
    assert list(folder.glob("lumara_tid*_0.log"))
