"""What a refused sign-in says besides its secrets: the token service's XML text as it reads, the step that
refused, and that a sign-in program's answer is no SAML response (naming the program, never its output)."""

import pytest

from test_identity_provider_flows import connect_query, saml_response_text, saml_values
from test_sign_in import ROLE, jwt, sign_in_values


def test_the_token_services_message_is_shown_as_it_reads(odbc_sandbox, local_service):
    """The service writes its message as XML text ("&amp;", "&apos;"): the user reads the characters."""
    local_service.reset()
    said = "the user typed p*~'!()\u00e9+%&=;w <here>"
    local_service.control("POST", "token/configure", {"error": {"code": "InvalidIdentityToken", "message": said}})
    values = sign_in_values(local_service, AuthenticationType="JWT", preferred_role=ROLE,
                            role_session_name="odbc-user-7", web_identity_token=jwt({"sub": "u"}))
    error = connect_query(odbc_sandbox, values)
    assert error[0] == "28000" and said in error[1], error
    assert "&amp;" not in error[1] and "&apos;" not in error[1] and "&lt;" not in error[1], error


def test_a_refused_saml_role_assumption_names_its_step(odbc_sandbox, local_service, tmp_path):
    local_service.reset()
    local_service.control("POST", "token/configure", {"samlAssertions": ["none of these"]})
    program = tmp_path / "saml-tool"
    program.write_text(f"#!/bin/sh\necho '{saml_response_text(local_service)}'\n")
    program.chmod(0o700)
    error = connect_query(odbc_sandbox, saml_values(local_service, AuthenticationType="External Credentials",
                                                    ExecutablePath=str(program)))
    assert error[0] == "HY000", error
    assert ("Failed to assume role with Tokara: InvalidIdentityToken: Invalid base64 SAMLResponse (Error parsing "
            "XML) (HTTP response code: 400)") in error[1], error


@pytest.mark.parametrize("output", ["sign-in failed: try again later", "<html>not a response</html>"])
def test_a_sign_in_programs_answer_that_is_no_saml_response_says_so(odbc_sandbox, local_service, tmp_path,
                                                                     output):
    """The message names the program and leaves its output out (it may hold what the program was given)."""
    local_service.reset()
    program = tmp_path / "saml-tool"
    program.write_text(f"#!/bin/sh\nprintf '%s' '{output}'\n")
    program.chmod(0o700)
    error = connect_query(odbc_sandbox, saml_values(local_service, AuthenticationType="External Credentials",
                                                    ExecutablePath=str(program)))
    assert error[0] == "HY000", error
    assert f"The answer of the program {program} is not a SAML response" in error[1], error
    assert "it is not the Base64 text of an XML document (XML_ERROR_" in error[1], error
    assert output not in error[1], error
