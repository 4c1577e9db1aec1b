"""External Credentials: a program that prints without end is stopped once its output passes the cap, and the
connect fails then with a message that says so, not after the program's time-out."""

from test_identity_provider_flows import connect_query, saml_values
from test_sign_in import query_requests


def test_a_program_that_prints_without_end_is_stopped_at_the_output_cap(odbc_sandbox, local_service, tmp_path):
    local_service.reset()
    program = tmp_path / "endless-tool"
    program.write_text("#!/bin/sh\nexec yes PHNhbWxwOlJlc3BvbnNl\n")
    program.chmod(0o700)
    values = saml_values(local_service, AuthenticationType="External Credentials", ExecutablePath=str(program))
    error = connect_query(odbc_sandbox, values)
    # The cap's own message: a program run to its time-out would have failed with "did not finish in time".
    assert error[0] == "HY000" and "printed more than 4194304 bytes" in error[1], error
    assert query_requests(local_service) == []
