"""Diagnostics an application acts on: a service that went away is a broken link (08S01) whose message shows
no empty field, and the driver's own messages carry the driver's prefix like the service's do."""

import pytest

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
