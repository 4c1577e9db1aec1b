"""A browser sign-in whose answer never comes: its time-out bounds the whole wait of the application's connect
(pyodbc repeats a failed connect through the narrow function, which must not open the browser and wait all
over again), and the message says what was waited for."""

import time

from test_identity_provider_flows import browser, browser_steps, connect_query, free_port, saml_values

__all__ = ["browser"]  # the flows' test browser, used here


def test_a_login_url_without_its_callback_fails_after_the_time_out_naming_the_callback(odbc_sandbox, local_service,
                                                                                     browser):
    local_service.reset()
    port = free_port()
    # The identity provider's page is told no address to post its answer to: nothing ever reaches the driver.
    values = saml_values(local_service, AuthenticationType="BrowserSAML", listen_port=str(port), timeout="10",
                         login_url=f"{local_service.url}/saml/login")
    started = time.monotonic()
    error = connect_query(odbc_sandbox, values)
    waited = time.monotonic() - started
    # One wait of the time-out, not two (pyodbc's second try would wait it again); the rest is the start of the
    # child interpreter with the sanitizers, which takes seconds on a busy machine.
    assert 9.5 < waited < 19, waited
    assert error[0] == "HY000", error
    assert "Connection timeout." in error[1] and f"http://localhost:{port}/" in error[1], error
    assert "within 10 s" in error[1], error
    assert len([step for step in browser_steps(browser) if "opened" in step]) == 1
