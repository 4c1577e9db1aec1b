"""What the README says a user meets holds, and is said where the user looks for it: SQLDescribeParam as unixODBC
answers it, the Base64 step beside the odbcinst route to a data source, and the instance-metadata service that
every federated sign-in asks first, in the README's sign-in sections and on the sign-in page."""

import re
import secrets
import subprocess
from pathlib import Path

from conftest import DRIVER_NAME, SCRIPTED_DRIVER_NAME
from test_sign_in import pyodbc_query  # noqa: F401

THIS_FILE = __file__
REPO = Path(__file__).resolve().parents[2]
README = REPO / "README.md"
SIGN_IN_PAGE = REPO / "docs" / "sign-in-with-the-local-service.md"
CONNECTION_STRING = ("DRIVER={" + SCRIPTED_DRIVER_NAME + "};ZuroRegion=us-east-1;UID=key;PWD=secret;"
                     "Workgroup=primary;")


def paragraphs(path: Path) -> list:
    """The file's paragraphs and list items, each on one line."""
    blocks = re.split(r"\n\s*\n|\n(?=- )", path.read_text())
    return [" ".join(block.split()) for block in blocks]


def describe_param(connection_string):
    import ctypes
    from odbc_ctypes import SQL_HANDLE_STMT, Odbc

    odbc = Odbc()
    with odbc.connected(connection_string) as dbc:
        stmt = odbc.alloc(SQL_HANDLE_STMT, dbc)
        assert odbc.lib.SQLPrepare(stmt, b"SELECT ?", -3) == 0, odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)
        data_type, size, digits, nullable = ctypes.c_int16(), ctypes.c_uint64(), ctypes.c_int16(), ctypes.c_int16()
        rc = odbc.lib.SQLDescribeParam(stmt, 1, ctypes.byref(data_type), ctypes.byref(size), ctypes.byref(digits),
                                       ctypes.byref(nullable))
        answer = [rc, *odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)[1:4:2]]
        odbc.lib.SQLFreeHandle(SQL_HANDLE_STMT, stmt)
    return answer


def test_sqldescribeparam_answers_as_the_readme_says(odbc_sandbox):
    rc, state, message = odbc_sandbox.call(THIS_FILE, "describe_param", CONNECTION_STRING)
    assert (rc, state) == (-1, "IM001") and message.endswith("Driver does not support this function"), message
    [said] = [text for text in paragraphs(README) if "SQLDescribeParam is not offered" in text]
    assert 'IM001 "Driver does not support this function"' in said and "HYC00" not in said, said


def test_the_odbcinst_route_shows_the_base64_step_for_the_local_services_key():
    """The local service's key (40 hex digits) is valid Base64 itself: written plain it is decoded to other bytes
    and the connect fails 28000, so the README shows the encoding beside the route, with what a plain key gets."""
    routes = [text for text in paragraphs(README) if "odbcinst -i -s" in text]
    assert routes, "the README gives no odbcinst route to a data source"
    for text in routes:
        assert "base64 -w 0" in text and "40 hex digits" in text and "28000" in text, text


def test_the_readmes_base64_step_makes_a_data_source_of_the_local_services_key_connect(odbc_sandbox, local_service,
                                                                                         tmp_path):
    """The key as local-service-connection.sh makes it (40 hex digits), written by odbcinst into a data source:
    plain it fails 28000, and after the README's own encoding command the data source connects."""
    [command] = re.findall(r"`(printf 'PWD = %s\\n' [^`]*>> template\.ini)`", README.read_text())
    access_key, secret = "LOCALHEXKEY0001", secrets.token_hex(20)
    local_service.register_keys(access_key, secret)
    values = local_service.connection_values()
    environment = {key: value for key, value in odbc_sandbox.environ().items() if key != "LD_PRELOAD"}
    answers = {}
    for name, pwd_line in (("Plain", f"printf 'PWD = %s\\n' \"$secret\" >> template.ini"), ("Encoded", command)):
        template = tmp_path / "template.ini"
        template.write_text(f"[{name}]\nDriver={DRIVER_NAME}\nZuroRegion={values['ZuroRegion']}\nWorkgroup=primary\n"
                            f"EndpointOverride={values['EndpointOverride']}\nTrustedCerts={values['TrustedCerts']}\n"
                            f"UID={access_key}\n")
        subprocess.run(["bash", "-c", pwd_line + " && odbcinst -i -s -h -f template.ini"], cwd=tmp_path, check=True,
                       env={**environment, "secret": secret}, capture_output=True, timeout=30)
        answers[name] = odbc_sandbox.call(THIS_FILE, "pyodbc_query", f"DSN={name}")
    assert answers["Encoded"] == [1], answers
    assert answers["Plain"][0] == "28000" and "signature we calculated does not match" in answers["Plain"][1], answers


def test_the_sign_in_sections_say_the_metadata_service_is_asked_first():
    for path in (README, SIGN_IN_PAGE):
        said = [text for text in paragraphs(path) if "federated sign-in" in text and "instance-metadata" in text]
        assert said, f"{path.name} does not say that every federated sign-in asks the instance-metadata service"
        assert "4 s" in said[0] and "ZURO_KALDER_METADATA_DISABLED=true" in said[0], said[0]
