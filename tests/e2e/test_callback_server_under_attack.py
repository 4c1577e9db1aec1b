"""The browser sign-ins' callback server against another local program: one that trickles a request into the
callback port must not hold the sign-in up, and one that holds the port on either loopback address (a
browser sent to "localhost" may try ::1 first) must make the sign-in fail at once, before any browser opens."""

import socket
import threading
import time

import pytest
from test_identity_provider_flows import (BROWSER_HOOK, assert_chain_held, browser, browser_steps, connect_query,
                                          free_port, saml_values)

__all__ = ["browser"]  # the flows' test browser, used here

PYTHON = "/usr/bin/python3"


def browser_saml(local_service, port: int, timeout: str) -> dict:
    acs = f"http%3A%2F%2Flocalhost%3A{port}%2Flumara"
    return saml_values(local_service, AuthenticationType="BrowserSAML", listen_port=str(port), timeout=timeout,
                       login_url=f"{local_service.url}/saml/login?acs={acs}")


class Trickler(threading.Thread):
    """Connects to the callback port as soon as it listens and sends a request a byte every 0.6 s."""

    def __init__(self, port: int, connected_flag):
        super().__init__(daemon=True)
        self.port, self.connected_flag, self.stop = port, connected_flag, threading.Event()

    def run(self):
        request = b"POST /lumara HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n" * 4
        deadline = time.monotonic() + 20
        while not self.stop.is_set() and time.monotonic() < deadline:
            try:
                connection = socket.create_connection(("127.0.0.1", self.port), timeout=1)
            except OSError:
                time.sleep(0.05)
                continue
            with connection:
                self.connected_flag.write_text("connected")
                for byte in request:
                    if self.stop.wait(0.6):
                        return
                    try:
                        connection.send(bytes([byte]))
                    except OSError:
                        break


def test_a_slow_sender_on_the_callback_port_does_not_hold_up_the_browser(odbc_sandbox, local_service, browser,
                                                                         monkeypatch, tmp_path):
    local_service.reset()
    port = free_port()
    flag = tmp_path / "trickler-connected"
    # The browser posts only once the slow sender holds its connection.
    waiting_browser = tmp_path / "browser-after-the-slow-sender"
    waiting_browser.write_text(f"#!/bin/sh\nwhile [ ! -e '{flag}' ]; do sleep 0.05; done\n"
                               f"exec {PYTHON} '{BROWSER_HOOK}' \"$@\"\n")
    waiting_browser.chmod(0o700)
    monkeypatch.setenv("BROWSER", str(waiting_browser))
    trickler = Trickler(port, flag)
    trickler.start()
    try:
        started = time.monotonic()
        assert connect_query(odbc_sandbox, browser_saml(local_service, port, "30")) == [1]
        # A server held by the slow sender (which reconnects whenever it is dropped, for 20 s) would answer the
        # browser only after that; the sign-in's time-out leaves room for a busy machine.
        assert time.monotonic() - started < 15
    finally:
        trickler.stop.set()
        trickler.join()
    assert flag.exists()
    assert_chain_held(local_service)


@pytest.mark.parametrize("family, address", [(socket.AF_INET6, "::1"), (socket.AF_INET, "127.0.0.1")],
                         ids=["IPv6 loopback", "IPv4 loopback"])
def test_a_callback_port_another_program_holds_fails_the_sign_in_at_once(odbc_sandbox, local_service, browser,
                                                                         family, address):
    local_service.reset()
    other = socket.socket(family, socket.SOCK_STREAM)
    try:
        if family == socket.AF_INET6:
            other.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        other.bind((address, 0))
    except OSError:
        other.close()
        pytest.skip(f"no {address} here, so no browser reaches it either")
    with other:
        other.listen(4)
        port = other.getsockname()[1]
        started = time.monotonic()
        error = connect_query(odbc_sandbox, browser_saml(local_service, port, "60"))
        waited = time.monotonic() - started
    assert error[0] == "HY000" and f"Can not start listening on port: {port}" in error[1], error
    # Far from the sign-in's time-out, however busy the machine: the refusal comes at once, not at the end.
    assert waited < 20, waited
    assert not any("opened" in step for step in browser_steps(browser))
