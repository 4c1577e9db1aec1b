"""Diagnostics an application acts on: a service that went away is a broken link (08S01) whose message shows
no empty field, and the driver's own messages carry the driver's prefix like the service's do."""

import pytest

from conftest import DRIVER_MESSAGE_PREFIX, DRIVER_NAME
from test_query_execution import connection_string

THIS_FILE = __file__


@pytest.fixture
def service(local_service):
    local_service.reset()
    return local_service


# ---- work run inside the sandboxed child --------------------------------------------------------------------

class Relay:
    """A TCP relay to the service that can go away: it stops listening and drops every connection it carried."""

    def __init__(self, port):
        import socket
        import threading
        self._target = port
        self._listener = socket.create_server(("127.0.0.1", 0))
        self.port = self._listener.getsockname()[1]
        self._sockets = []
        self._lock = threading.Lock()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        import socket
        import threading
        while True:
            try:
                client, _ = self._listener.accept()
            except OSError:
                return
            upstream = socket.create_connection(("127.0.0.1", self._target))
            with self._lock:
                self._sockets += [client, upstream]
            for source, sink in ((client, upstream), (upstream, client)):
                threading.Thread(target=self._pipe, args=(source, sink), daemon=True).start()

    @staticmethod
    def _pipe(source, sink):
        try:
            while data := source.recv(65536):
                sink.sendall(data)
        except OSError:
            pass

    def go_away(self):
        import socket
        # A shutdown wakes the accept that waits on the listener; a close alone would leave it listening.
        self._listener.shutdown(socket.SHUT_RDWR)
        self._listener.close()
        with self._lock:
            for connection in self._sockets:
                try:
                    connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                connection.close()


def query_after_the_service_went_away(service_port, string_template):
    import pyodbc
    relay = Relay(service_port)
    with pyodbc.connect(string_template.replace("{relay}", str(relay.port)), autocommit=True) as connection:
        cursor = connection.cursor()
        before = cursor.execute("SELECT 1").fetchall()[0][0]
        relay.go_away()
        try:
            cursor.execute("SELECT 2").fetchall()
        except pyodbc.Error as error:
            return [before, error.args[0], error.args[1]]
    return [before, None, None]


# ---- tests --------------------------------------------------------------------------------------------------

def test_a_service_that_went_away_is_a_broken_link(odbc_sandbox, service):
    relayed = f"https://127.0.0.1:{{relay}}"
    template = connection_string(service, f"EndpointOverride={relayed};StreamingEndpointOverride={relayed}")
    before, state, message = odbc_sandbox.call(THIS_FILE, "query_after_the_service_went_away", service.port,
                                               template)
    assert before == 1
    assert state == "08S01", message
    assert "ErrorType: 99" in message, message
    assert "ExceptionName: ," not in message and ": ," not in message, message


def connect_messages(data_source, connection_string):
    """The messages of SQLConnect to a data source and of SQLDriverConnect with a connection string, each
    refused by the driver, as unixODBC hands them to the application."""
    from odbc_ctypes import SQL_HANDLE_DBC, Odbc

    odbc = Odbc()
    env = odbc.environment()
    messages = []
    for connect in (lambda dbc: odbc.lib.SQLConnect(dbc, data_source.encode(), -3, b"", -3, b"", -3),
                    lambda dbc: odbc.driver_connect(dbc, connection_string)):
        dbc = odbc.alloc(SQL_HANDLE_DBC, env)
        connect(dbc)
        messages.append(odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)[3])
        odbc.lib.SQLFreeHandle(SQL_HANDLE_DBC, dbc)
    odbc.lib.SQLFreeHandle(1, env)
    return messages


def test_connect_errors_carry_the_drivers_prefix(odbc_sandbox):
    # Neither names a region, which every connection needs.
    odbc_sandbox.add_data_source("NoRegion", UID="a", PWD="YQ==")
    messages = odbc_sandbox.call(THIS_FILE, "connect_messages", "NoRegion",
                                 "DRIVER={" + DRIVER_NAME + "};UID=a;PWD=b")
    for message in messages:
        # unixODBC keeps the records of a failed SQLConnect as its own and puts its name first; the driver's
        # prefix after it says whose text it is, as "[unixODBC][Driver Manager]" says for the manager's own.
        text = message.removeprefix("[unixODBC]")
        assert text.startswith(DRIVER_MESSAGE_PREFIX + "Required connection parameter is "
                               "missing: ZuroRegion"), message
