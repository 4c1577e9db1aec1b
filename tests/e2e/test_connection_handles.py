"""Environment and connection handles through unixODBC and called directly: the ODBC version rule, the
connection attributes, the checks a connect makes before it reaches any service, and the completed
connection string that SQLDriverConnect and SQLBrowseConnect hand back."""

import pytest

from conftest import DRIVER_MESSAGE_PREFIX, DRIVER_NAME, SCRIPTED_DRIVER_NAME, driver_library

THIS_FILE = __file__
BASE = "DRIVER={" + DRIVER_NAME + "};"
SCRIPTED = "DRIVER={" + SCRIPTED_DRIVER_NAME + "};"
COMPLETE = "ZuroRegion=us-east-1;UID=key;PWD={pa;ss};Workgroup=primary;"

SQL_ATTR_ASYNC_ENABLE = 4
SQL_ATTR_AUTOCOMMIT = 102
SQL_ATTR_LOGIN_TIMEOUT = 103
SQL_ATTR_TXN_ISOLATION = 108
SQL_ATTR_CURRENT_CATALOG = 109
SQL_ATTR_METADATA_ID = 10014
SQL_ATTR_CONNECTION_DEAD = 1209


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def environment_attributes(library):
    """The driver's own environment, called directly: the driver manager keeps its own copy."""
    import ctypes
    from odbc_ctypes import SQL_HANDLE_ENV, Odbc

    odbc = Odbc(library)
    env = odbc.alloc(SQL_HANDLE_ENV)

    def read(attribute):
        value, length = ctypes.c_int32(-1), ctypes.c_int32(-1)
        rc = odbc.lib.SQLGetEnvAttr(env, attribute, ctypes.byref(value), 0, ctypes.byref(length))
        return [rc, value.value, length.value]

    def write(attribute, value):
        return odbc.lib.SQLSetEnvAttr(env, attribute, ctypes.c_void_p(value), 0)

    result = {"fresh": {str(a): read(a) for a in (200, 201, 202, 10001)}}
    result["pooling_before_version"] = write(201, 1)
    result["pooling_before_version_records"] = odbc.diag_rec(SQL_HANDLE_ENV, env, 1)[0]
    result["version_380"] = write(200, 380)
    result["version_4"] = write(200, 4)
    result["version_1"] = write(200, 1)
    result["version_after_refusals"] = read(200)[1]
    result["pooling_after_version"] = write(201, 1)
    result["output_nts_0"] = write(10001, 0)
    result["output_nts_1"] = write(10001, 1)
    result["unknown"] = read(4242)[0]
    result["unknown_record"] = odbc.diag_rec(SQL_HANDLE_ENV, env, 1)[:4]
    odbc.lib.SQLFreeHandle(SQL_HANDLE_ENV, env)
    return result


def connection_attributes(connection_string):
    """Attributes of a connection made through the driver manager with the scripted driver."""
    import ctypes
    from odbc_ctypes import SQL_HANDLE_DBC, Odbc

    odbc = Odbc()
    env = odbc.environment()
    dbc = odbc.alloc(SQL_HANDLE_DBC, env)

    def read(attribute):
        value, length = ctypes.c_uint64(0xFFFF), ctypes.c_int32(-1)
        rc = odbc.lib.SQLGetConnectAttr(dbc, attribute, ctypes.byref(value), 8, ctypes.byref(length))
        return [rc, value.value & 0xFFFFFFFF]

    def write(attribute, value):
        rc = odbc.lib.SQLSetConnectAttr(dbc, attribute, ctypes.c_void_p(value), 0)
        return [rc, odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)[1]]

    result = {"login_timeout_before": write(SQL_ATTR_LOGIN_TIMEOUT, 30)}
    result["connect"] = odbc.driver_connect(dbc, connection_string)
    result["login_timeout_after"] = write(SQL_ATTR_LOGIN_TIMEOUT, 60)
    result["login_timeout"] = read(SQL_ATTR_LOGIN_TIMEOUT)
    result["autocommit_off"] = write(SQL_ATTR_AUTOCOMMIT, 0)
    result["autocommit"] = read(SQL_ATTR_AUTOCOMMIT)
    result["txn_isolation"] = read(SQL_ATTR_TXN_ISOLATION)
    # SQL_TXN_SERIALIZABLE and SQL_TXN_READ_UNCOMMITTED
    result["txn_serializable"] = write(SQL_ATTR_TXN_ISOLATION, 8)
    result["txn_isolation_after_serializable"] = read(SQL_ATTR_TXN_ISOLATION)
    result["txn_read_uncommitted"] = write(SQL_ATTR_TXN_ISOLATION, 1)
    result["async_on"] = write(SQL_ATTR_ASYNC_ENABLE, 1)
    result["async"] = read(SQL_ATTR_ASYNC_ENABLE)
    result["metadata_id_bad"] = write(SQL_ATTR_METADATA_ID, 7)
    result["driver_specific"] = write(20000, 1)
    result["unknown"] = write(13, 1)
    result["dead"] = read(SQL_ATTR_CONNECTION_DEAD)
    catalog = ctypes.create_string_buffer(64)
    length = ctypes.c_int32(0)
    odbc.lib.SQLGetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, catalog, 64, ctypes.byref(length))
    result["catalog"] = catalog.value.decode()
    result["disconnect"] = odbc.lib.SQLDisconnect(dbc)
    odbc.lib.SQLFreeHandle(SQL_HANDLE_DBC, dbc)
    odbc.lib.SQLFreeHandle(1, env)
    return result


def connect_errors(connection_strings):
    import pyodbc

    errors = []
    for text in connection_strings:
        try:
            pyodbc.connect(text, autocommit=True).close()
            errors.append(None)
        except pyodbc.Error as error:
            errors.append(list(error.args))
    return errors


def completed_strings(connection_string, buffer_lengths):
    """SQLDriverConnect and SQLBrowseConnect outputs through the driver manager, one new connection each."""
    import ctypes
    from odbc_ctypes import SQL_HANDLE_DBC, SQL_NTS, Odbc

    odbc = Odbc()
    env = odbc.environment()
    results = []
    for kind, length in buffer_lengths:
        dbc = odbc.alloc(SQL_HANDLE_DBC, env)
        out = ctypes.create_string_buffer(max(length, 1))
        out_length = ctypes.c_int16(-7)
        if kind == "driver":
            rc = odbc.lib.SQLDriverConnect(dbc, None, connection_string.encode(), SQL_NTS, out, length,
                                           ctypes.byref(out_length), 0)
        else:
            rc = odbc.lib.SQLBrowseConnect(dbc, connection_string.encode(), SQL_NTS, out, length,
                                           ctypes.byref(out_length))
        record = odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)
        results.append({"rc": rc, "out": out.value.decode(), "length": out_length.value,
                        "state": record[1], "message": record[3]})
        odbc.lib.SQLDisconnect(dbc)
        odbc.lib.SQLFreeHandle(SQL_HANDLE_DBC, dbc)
    odbc.lib.SQLFreeHandle(1, env)
    return results


def allocations(connection_string):
    import ctypes
    from odbc_ctypes import SQL_HANDLE_DBC, SQL_HANDLE_DESC, SQL_HANDLE_STMT, Odbc

    odbc = Odbc()
    env = odbc.environment()
    dbc = odbc.alloc(SQL_HANDLE_DBC, env)
    handle = ctypes.c_void_p()
    result = {"statement_before": odbc.lib.SQLAllocHandle(SQL_HANDLE_STMT, dbc, ctypes.byref(handle))}
    result["statement_before_state"] = odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)[1]
    result["connect"] = odbc.driver_connect(dbc, connection_string)
    result["statement"] = odbc.lib.SQLAllocHandle(SQL_HANDLE_STMT, dbc, ctypes.byref(handle))
    result["descriptor"] = odbc.lib.SQLAllocHandle(SQL_HANDLE_DESC, dbc, ctypes.byref(handle))
    result["disconnect"] = odbc.lib.SQLDisconnect(dbc)
    result["statement_after"] = odbc.lib.SQLAllocHandle(SQL_HANDLE_STMT, dbc, ctypes.byref(handle))
    odbc.lib.SQLFreeHandle(SQL_HANDLE_DBC, dbc)
    odbc.lib.SQLFreeHandle(1, env)
    return result


# ---- tests --------------------------------------------------------------------------------------------------

def test_environment_attributes_and_the_odbc_version_rule(odbc_sandbox):
    result = odbc_sandbox.call(THIS_FILE, "environment_attributes", str(driver_library()))
    assert result["fresh"] == {"200": [0, 0, 4], "201": [0, 0, 4], "202": [0, 0, 4], "10001": [0, 1, 4]}
    # Nothing but the version may be written before the version is set; the refusal leaves no record.
    assert result["pooling_before_version"] == -1
    assert result["pooling_before_version_records"] == 100
    assert result["version_380"] == 0
    assert (result["version_4"], result["version_1"]) == (-1, -1)
    assert result["version_after_refusals"] == 380
    assert result["pooling_after_version"] == 0
    assert (result["output_nts_0"], result["output_nts_1"]) == (-1, 0)
    assert result["unknown"] == -1
    assert result["unknown_record"][1:] == ["HY092", 0, DRIVER_MESSAGE_PREFIX + "Invalid attribute/option identifier"]


def test_connection_attributes_of_a_connected_connection(odbc_sandbox):
    result = odbc_sandbox.call(THIS_FILE, "connection_attributes", SCRIPTED + COMPLETE + "Catalog=sales")
    assert result["connect"] == 0
    assert result["login_timeout_before"][0] == 0
    assert result["login_timeout_after"] == [-1, "HY011"]
    assert result["login_timeout"] == [0, 30]
    assert result["autocommit_off"] == [1, "01S02"], "every statement commits: off is not the value in use"
    assert result["autocommit"] == [0, 1]
    assert result["txn_isolation"] == [0, 1]
    # No transaction is ever open (SQL_TXN_CAPABLE is none): only the level in use is taken as it is.
    assert result["txn_serializable"] == [1, "01S02"]
    assert result["txn_isolation_after_serializable"] == [0, 1]
    assert result["txn_read_uncommitted"][0] == 0
    assert result["async_on"] == [1, "01S02"]
    assert result["async"] == [0, 0]
    assert result["metadata_id_bad"] == [-1, "HY024"]
    assert result["driver_specific"] == [-1, "HYC00"]
    assert result["unknown"] == [-1, "HY092"]
    assert result["dead"] == [0, 0]
    assert result["catalog"] == "sales"
    assert result["disconnect"] == 0


FAULTS = [
    ("LogLevel=loud;", "Invalid LogLevel value 'loud'. Expected a supported name or a number from 0 to 6."),
    ("EngineVersion=Spark;",
     "Unrecognized engine version 'Spark' configured by the EngineVersion connection parameter. Accepted values are "
     "'Lumara engine version 3' and 'DuckDB'."),
    ("AuthenticationType=Kerberos;",
     "Unsupported AuthenticationType value 'Kerberos'. Supported values: Wardix Credentials, Default Credentials, "
     "Default, ADFS, AzureAD, JWT, JWT_TIP, BrowserOidcTip, Okta, Ping, Instance Profile, BrowserAzureAD, "
     "BrowserSAML, BrowserAvenorOIDC, Wardix Profile, External Credentials, LorvikWardix, LorvikBrowserHubra"),
    ("UseSingleCatalogAndSchema=true;", "UseSingleCatalogAndSchema must be 0 (disabled) or 1 (enabled)."),
    ("EndpointOverride=http://lumara.example;", "EndpointOverride must be a valid https endpoint."),
    ("QueryTimeout=soon;",
     "QueryTimeout must be a whole number of seconds between 0 and 18446744073709551615. Use 0 to disable the "
     "statement timeout."),
]


def test_connect_checks_run_in_order_with_their_messages_before_any_service(odbc_sandbox):
    # With every fault present the first is reported; removing it reveals the next. The real driver reports
    # them although it has no way to reach a service, so none of them needed one.
    strings = [BASE + "ZuroRegion=r;UID=u;PWD=p;Workgroup=w;" + "".join(pair for pair, _ in FAULTS[first:])
               for first in range(len(FAULTS))]
    errors = odbc_sandbox.call(THIS_FILE, "connect_errors", strings)
    for (pair, message), error in zip(FAULTS, errors):
        assert error is not None, pair
        assert error[0] == "HY000", pair
        assert message in error[1], error[1]


def test_a_missing_work_group_is_reported_after_sign_in(odbc_sandbox):
    [error, connected] = odbc_sandbox.call(THIS_FILE, "connect_errors",
                                           [SCRIPTED + "ZuroRegion=r;UID=u;PWD=p;Workgroup=", SCRIPTED + COMPLETE])
    assert error[0] == "HY000"
    assert "Workgroup is not configured. Set the Workgroup DSN parameter before connecting." in error[1]
    assert connected is None


def test_a_driver_wide_log_level_needs_a_log_path(odbc_sandbox):
    odbc_sandbox.set_driver_values(LogLevel="DEBUG")
    [error] = odbc_sandbox.call(THIS_FILE, "connect_errors", [BASE + "ZuroRegion=r;UID=u;PWD=p;Workgroup=w"])
    assert error[0] == "HY000"
    assert ("LogLevel enables logging but LogPath is missing. Set LogPath (a folder) or LogLevel=0 in the section "
            f"[Velarin Lumara ODBC Driver] of {odbc_sandbox.root / 'odbcinst.ini'}.") in error[1], error[1]


def test_driver_connect_hands_back_the_completed_string_or_a_cut_copy_with_its_full_length(odbc_sandbox):
    full, cut, length_only = odbc_sandbox.call(THIS_FILE, "completed_strings", SCRIPTED + COMPLETE,
                                               [["driver", 2048], ["driver", 20], ["driver", 0]])
    assert full["rc"] == 0
    assert "PWD={pa;ss};" in full["out"]
    assert "ResultFetcher=auto;" in full["out"]
    assert full["length"] == len(full["out"])
    assert cut["rc"] == 1
    assert (cut["state"], cut["message"].endswith("String data, right-truncated")) == ("01004", True)
    assert cut["out"] == full["out"][:19]
    assert cut["length"] == full["length"]
    assert length_only["length"] == full["length"]


def test_browse_connect_lists_the_missing_keys(odbc_sandbox):
    full, cut = odbc_sandbox.call(THIS_FILE, "completed_strings", SCRIPTED + "UID=u;PWD=p;Workgroup=w",
                                  [["browse", 4096], ["browse", 12]])
    assert full["rc"] == 99
    assert full["out"].startswith("ZuroRegion:ZuroRegion=?;PWD:PWD=?;UID:UID=?;*AccessRoleQrid:AccessRoleQrid=?;")
    assert full["out"].endswith("*Workgroup:Workgroup=?;")
    assert full["length"] == len(full["out"])
    assert (cut["rc"], cut["state"], cut["length"]) == (99, "01004", full["length"])


def test_statements_and_descriptors_need_a_connection(odbc_sandbox):
    result = odbc_sandbox.call(THIS_FILE, "allocations", SCRIPTED + COMPLETE)
    assert (result["statement_before"], result["statement_before_state"]) == (-1, "08003")
    assert result["connect"] == 0
    assert (result["statement"], result["descriptor"]) == (0, 0)
    assert result["disconnect"] == 0
    assert result["statement_after"] == -1


def connect_sequence(connection_string, completion):
    """One connection through the driver manager: a connect with the given completion, a second connect, a
    disconnect and a reconnect, with the records after each."""
    import ctypes
    from odbc_ctypes import SQL_HANDLE_DBC, SQL_NTS, Odbc

    odbc = Odbc()
    env = odbc.environment()
    dbc = odbc.alloc(SQL_HANDLE_DBC, env)

    def connect(completion_value):
        rc = odbc.lib.SQLDriverConnect(dbc, None, connection_string.encode(), SQL_NTS, None, 0, None,
                                       completion_value)
        record = odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)
        return [rc, record[1], record[3]]

    result = {"first": connect(completion), "again": connect(0)}
    result["disconnect"] = odbc.lib.SQLDisconnect(dbc)
    result["reconnect"] = connect(0)
    odbc.lib.SQLDisconnect(dbc)
    odbc.lib.SQLFreeHandle(SQL_HANDLE_DBC, dbc)
    odbc.lib.SQLFreeHandle(1, env)
    return result


def test_an_invalid_poll_multiplier_connects_with_a_warning_and_a_connection_connects_once(odbc_sandbox):
    result = odbc_sandbox.call(THIS_FILE, "connect_sequence",
                               SCRIPTED + COMPLETE + "QueryExecutionPollingIntervalMultiplier=abc", 0)
    rc, state, message = result["first"]
    assert (rc, state) == (1, "01000")
    assert message.endswith("QueryExecutionPollingIntervalMultiplier=abc is not a number >= 1; using 1.25")
    assert result["again"][:2] == [-1, "08002"]
    assert result["disconnect"] == 0
    assert result["reconnect"][0] == 1


def test_prompting_needs_a_window_this_platform_does_not_have(odbc_sandbox):
    # SQL_DRIVER_COMPLETE with every required key present never prompts.
    complete = odbc_sandbox.call(THIS_FILE, "connect_sequence", SCRIPTED + COMPLETE, 1)
    assert complete["first"][0] == 0
    missing = odbc_sandbox.call(THIS_FILE, "connect_sequence", SCRIPTED + "ZuroRegion=r;UID=u;Workgroup=w", 1)
    assert missing["first"][0] == -1
