"""A provider that quotes back what a sign-in sent it (the password, the client secret, the web identity token),
re-encoded the way its own libraries write it, has the secret masked in the connect's message and in every line
of the most verbose log: the driver's own, the SDK's ("Encountered ZUROError ...", "Error response is ...") and
the runtime's; so has one that wraps it over two lines, cuts it short, or quotes it in base64, encoded twice,
or in the rarer escapes of HTML, C, JavaScript, quoted-printable, mojibake and decomposed accents. A secret too
short to mask is neither shown nor spelt out by masks."""

import base64
import html
import html.entities
import json
import quopri
import re
import unicodedata
import urllib.parse

import pytest

from test_identity_provider_flows import (AZURE_CLIENT, AZURE_USER, CUSTOMER_APPLICATION, IDP_USER,  # noqa: F401
                                          azure_login_host, connect_query, log_values, logged_text, saml_values,
                                          tip_values)
from test_sign_in import ROLE, jwt, pyodbc_query, sign_in_values  # noqa: F401  (pyodbc_query runs in the child)

THIS_FILE = __file__

# Every sign the encoders disagree on, a letter beyond ASCII that Latin-1 holds, and a blank.
PASSWORD = "p*~'!()\u00e9+%&=;w x"
CLIENT_SECRET = "cs*~'!()\u00e9+%&=;9 z"
WEB_IDENTITY_TOKEN = "wit*~'!()\u00e9+%&=;7 k"


def percent(text: str, kept: str, blank: str = "%20", lower: bool = False, encoding: str = "utf-8") -> str:
    """Percent-encoding that keeps letters, digits and `kept`, writes a blank as `blank`."""
    escape = "%{:02x}" if lower else "%{:02X}"
    out = []
    for character in text:
        if character == " ":
            out.append(blank)
        elif character.isascii() and (character.isalnum() or character in kept):
            out.append(character)
        else:
            out.extend(escape.format(byte) for byte in character.encode(encoding))
    return "".join(out)


def references(text: str, form: str) -> str:
    return "".join(c if c.isascii() and c.isalnum() else form.format(ord(c)) for c in text)


# The forms the libraries of identity providers and token services write a value in.
FORMS = {
    "as typed": lambda s: s,
    "percent-encoded": lambda s: percent(s, "-._~"),
    "percent-encoded, lower case": lambda s: percent(s, "-._~", lower=True),
    "form-encoded": lambda s: percent(s, "-._~", blank="+"),
    "URLSearchParams and Java URLEncoder": lambda s: percent(s, "*-._", blank="+"),
    "encodeURIComponent": lambda s: percent(s, "-_.!~*'()"),
    ".NET UrlEncode": lambda s: percent(s, "-_.!*()", blank="+", lower=True),
    "Latin-1 URLEncoder": lambda s: percent(s, "*-._", blank="+", encoding="latin-1"),
    "HTML": lambda s: html.escape(s, quote=True),
    "HTML, &#39;": lambda s: html.escape(s, quote=False).replace("'", "&#39;").replace('"', "&quot;"),
    "XML": lambda s: html.escape(s, quote=False).replace("'", "&apos;").replace('"', "&quot;"),
    "decimal references": lambda s: references(s, "&#{};"),
    "hexadecimal references": lambda s: references(s, "&#x{:x};"),
}


def html5_named_references(text: str) -> str:
    """As HTML encoders that use names write (he.encode with useNamedReferences, and the like): every character
    but ASCII letters and digits that HTML5 names, by its shortest name."""
    names = {}
    for name, meant in html.entities.html5.items():
        if name.endswith(";") and len(meant) == 1:
            name = name[:-1]
            known = names.get(meant)
            if known is None or (len(name), not name.islower(), name) < (len(known), not known.islower(), known):
                names[meant] = name
    return "".join(f"&{names[c]};" if c in names and not (c.isascii() and c.isalnum()) else c for c in text)


def c_escaped(text: str) -> str:
    """As C and Python write a byte string: each byte but ASCII letters and digits as \\xHH."""
    return "".join(chr(b) if b < 0x80 and chr(b).isalnum() else f"\\x{b:02x}" for b in text.encode())


# Forms a provider, its libraries or what stands between quote a value in besides the encoders' own; each is
# tested against every secret at once, in one refusal, in the message and every log line.
MORE_FORMS = {
    # A library that wraps a long text: a line break, and the indent of the next line, in the middle.
    "wrapped over two lines": lambda s: s[:len(s) // 2] + "\n    " + s[len(s) // 2:],
    # A provider that shortens a long value: a quarter of it left out.
    "cut short": lambda s: s[:len(s) * 3 // 4],
    "base64": lambda s: base64.b64encode(s.encode()).decode(),
    "base64url": lambda s: base64.urlsafe_b64encode(s.encode()).decode().rstrip("="),
    "percent-encoded twice": lambda s: urllib.parse.quote(urllib.parse.quote(s, safe=""), safe=""),
    "inside a URL that is a query value": lambda s: urllib.parse.quote(
        "https://idp.example/callback?password=" + urllib.parse.quote(s, safe="") + "&state=1", safe=""),
    "HTML5 named references": html5_named_references,
    "C and Python \\xHH": c_escaped,
    "JavaScript string": lambda s: json.dumps(s)[1:-1].replace("'", "\\'"),
    "quoted-printable": lambda s: quopri.encodestring(s.encode()).decode(),
    "UTF-8 read as Latin-1": lambda s: s.encode().decode("latin-1"),
    "accents decomposed": lambda s: unicodedata.normalize("NFD", s),
}


def telling_pieces(quoted: str) -> list:
    """What of a quoted form must not be shown: each line of it (a wrapped value's two halves), as written and
    as JSON and XML write it in the bodies the log quotes."""
    pieces = []
    for piece in re.split(r"\s*\n\s*", quoted):
        pieces += [piece, json.dumps(piece)[1:-1], html.escape(piece, quote=False)]
    return pieces


def in_more_forms(secret: str) -> str:
    return " | ".join(form(secret) for form in MORE_FORMS.values())



def token_service_refusal(code: str, message: str) -> dict:
    body = ('<?xml version="1.0" encoding="UTF-8"?>\n<ErrorResponse xmlns="https://tokara.zuro.example/doc/">'
            f"<Error><Type>Sender</Type><Code>{code}</Code><Message>{html.escape(message, quote=False)}</Message>"
            "</Error><RequestId>c0ffee00-0000-4000-8000-000000000001</RequestId></ErrorResponse>\n")
    return {"module": "token", "status": 400, "times": 0, "headers": {"content-type": "text/xml"}, "body": body}


def azure_quoting(local_service, quote):
    """Azure AD's token endpoint refuses the password grant quoting the password and the client secret."""
    local_service.add_faults({"module": "identity_azure", "status": 400, "times": 0,
                              "headers": {"content-type": "application/json"},
                              "body": json.dumps({"error": "invalid_grant", "error_description":
                                                  f"AADSTS50126: password {quote(PASSWORD)} with client secret "
                                                  f"{quote(CLIENT_SECRET)} refused"})})
    return (saml_values(local_service, AuthenticationType="AzureAD", UID=AZURE_USER, PWD=PASSWORD,
                        idp_tenant="my tenant", client_id=AZURE_CLIENT, client_secret=CLIENT_SECRET),
            [PASSWORD, CLIENT_SECRET])


def token_service_quoting_the_web_identity_token(local_service, quote):
    local_service.add_faults(token_service_refusal("InvalidIdentityToken",
                                                   f"Token {quote(WEB_IDENTITY_TOKEN)} is not a valid JWT"))
    return (sign_in_values(local_service, AuthenticationType="JWT", preferred_role=ROLE,
                           role_session_name="odbc-user-7", web_identity_token=WEB_IDENTITY_TOKEN),
            [WEB_IDENTITY_TOKEN])


def adfs_token_service_quoting_the_password(local_service, quote):
    """ADFS signs the user in; the token service then refuses the assertion quoting the password."""
    local_service.control("POST", "identity_forms/configure", {"users": {IDP_USER: PASSWORD}})
    local_service.add_faults(token_service_refusal("InvalidIdentityToken",
                                                   f"the user typed {quote(PASSWORD)}"))
    return (saml_values(local_service, AuthenticationType="ADFS", UID=IDP_USER, PWD=PASSWORD,
                        idp_host="127.0.0.1", idp_port=str(local_service.port)),
            [PASSWORD])


def portal_quoting_the_jwt_tip_assertion(local_service, quote):
    """The portal's OIDC service refuses the JWT_TIP assertion (the web identity token) quoting it."""
    assertion = jwt({"sub": "tip-user-7", "exp": 4102444800})
    local_service.add_faults({"module": "portal_oidc", "status": 400, "times": 0,
                              "headers": {"content-type": "application/json",
                                          "x-vlrn-errortype": "InvalidGrantException"},
                              "body": json.dumps({"error": "InvalidGrantException",
                                                  "message": f"assertion {quote(assertion)} is not trusted"})})
    return (tip_values(local_service, AuthenticationType="JWT_TIP", web_identity_token=assertion,
                       CustomerHubraApplicationQrid=CUSTOMER_APPLICATION),
            [assertion])


QUOTING_PROVIDERS = [azure_quoting, token_service_quoting_the_web_identity_token,
                     adfs_token_service_quoting_the_password, portal_quoting_the_jwt_tip_assertion]
# The refusal each provider's answer is, as the SDK's error lines name it; Azure AD's answer is read by the
# driver itself.
SDK_ERROR_NAMES = {token_service_quoting_the_web_identity_token: "InvalidIdentityToken",
                   adfs_token_service_quoting_the_password: "InvalidIdentityToken",
                   portal_quoting_the_jwt_tip_assertion: "InvalidGrantException"}


@pytest.mark.parametrize("form", FORMS)
@pytest.mark.parametrize("provider", QUOTING_PROVIDERS, ids=lambda provider: provider.__name__)
def test_a_secret_quoted_back_in_any_form_is_masked_in_the_message_and_every_log_line(
        odbc_sandbox, local_service, azure_login_host, tmp_path, provider, form):  # noqa: F811
    local_service.reset()
    folder = log_values(odbc_sandbox, tmp_path)
    quote = FORMS[form]
    values, secrets = provider(local_service, quote)
    state, message = connect_query(odbc_sandbox, values)
    local_service.control("DELETE", "faults")
    logged = logged_text(folder)
    assert state in ("28000", "HY000") and "*****" in message, (state, message)
    if provider in SDK_ERROR_NAMES:
        # The SDK's own lines about the refusal are there, with the quote masked.
        warning = re.search(r"\[WARN\] .* ZUROErrorMarshaller .*Encountered ZUROError '"
                            + SDK_ERROR_NAMES[provider] + "': (.*)", logged)
        assert warning and "*****" in warning.group(1), logged[-3000:]
        assert "Error response is " in logged
    for secret in secrets:
        quoted = quote(secret)
        assert quoted not in message, (form, message)
        assert quoted not in logged, (form, [line for line in logged.splitlines() if quoted in line])


# With PWD=e, masking each "e" of Azure AD's well-known sentence would spell the password out where it stood;
# the message leaves the provider's text out and says why, and no log line shows the garbled sentence either.
def test_a_secret_too_short_to_mask_leaves_the_providers_text_out(odbc_sandbox, local_service, azure_login_host,  # noqa: F811
                                                                 tmp_path):
    local_service.reset()
    folder = log_values(odbc_sandbox, tmp_path)
    sentence = "AADSTS50126: Error validating credentials due to invalid username or password."
    local_service.add_faults({"module": "identity_azure", "status": 400, "times": 0,
                              "headers": {"content-type": "application/json"},
                              "body": json.dumps({"error": "invalid_grant", "error_description": sentence})})
    values = saml_values(local_service, AuthenticationType="AzureAD", UID=AZURE_USER, PWD="e",
                         idp_tenant="my tenant", client_id=AZURE_CLIENT, client_secret="the client secret")
    state, message = connect_query(odbc_sandbox, values)
    local_service.control("DELETE", "faults")
    logged = logged_text(folder)
    assert state == "28000", (state, message)
    assert "(the provider's text is left out: the connection holds a secret too short to mask in it)" in message
    assert "*****rr" not in message and "cr*****d" not in message, message
    assert "cr*****d" not in logged and "AADSTS50126: *****" not in logged, [
        line for line in logged.splitlines() if "*****" in line]


@pytest.mark.parametrize("sdk_logger", ["1", "0"], ids=["with the SDK logger", "without it"])
@pytest.mark.parametrize("provider", QUOTING_PROVIDERS, ids=lambda provider: provider.__name__)
def test_a_secret_quoted_wrapped_cut_or_in_rarer_forms_is_masked_in_the_message_and_every_log_line(
        odbc_sandbox, local_service, azure_login_host, tmp_path, provider, sdk_logger):  # noqa: F811
    local_service.reset()
    folder = log_values(odbc_sandbox, tmp_path)
    odbc_sandbox.set_driver_values(UseZuroLogger=sdk_logger)
    values, secrets = provider(local_service, in_more_forms)
    state, message = connect_query(odbc_sandbox, values)
    local_service.control("DELETE", "faults")
    logged = logged_text(folder)
    assert state in ("28000", "HY000") and "*****" in message, (state, message)
    # The lines that quote the refusal are there, each with its masks.
    said = [line for line in logged.splitlines() if "The provider said:" in line or "ThrowSqlException" in line
            or (sdk_logger == "1" and ("Encountered ZUROError" in line or "Error response is" in line))]
    assert said and any("*****" in line for line in said), logged[-3000:]
    for secret in secrets:
        for form_name, form in MORE_FORMS.items():
            for piece in telling_pieces(form(secret)):
                assert piece not in message, (form_name, piece, message)
                assert piece not in logged, (form_name, piece, [line for line in logged.splitlines() if piece in line])
