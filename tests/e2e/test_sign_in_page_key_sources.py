"""The section of docs/sign-in-with-the-local-service.md on the sign-ins that find their key themselves (Default
Credentials, Wardix Profile, Instance Profile), run as a user would: its shell lines in order, in one shell,
against a fresh local service, with the page's placeholders replaced, its control requests sent and neither
SSL_CERT_FILE nor SSL_CERT_DIR set (the page says TrustedCerts is enough). Every isql command of it must run its
query."""

import json
import re
import subprocess

from test_sign_in_page import CONTROL_REQUEST, FENCE, PAGE, filled

SECTION = "Default Credentials, Wardix Profile and Instance Profile"


def section_lines() -> list:
    block = next(text for text in re.split(r"^## ", PAGE.read_text(), flags=re.M)[1:]
                 if text.split("\n", 1)[0].strip() == SECTION)
    return [line for language, body in FENCE.findall(block) if language == "sh" for line in body.splitlines()]


def test_every_command_of_the_section_runs_its_query(odbc_sandbox, local_service):
    local_service.reset()
    script, commands = [], 0
    for line in section_lines():
        if line.startswith("curl "):
            found = CONTROL_REQUEST.match(line)
            assert found, line
            local_service.control("POST", found["path"], json.loads(found["body"]))
            continue
        assert not line.startswith("export "), "an export would reach the other sections' strings too: " + line
        commands += " isql " in f" {line}"
        script.append(filled(line, local_service))
    assert commands >= 10

    environment = {key: value for key, value in odbc_sandbox.environ().items()
                   if key not in ("SSL_CERT_FILE", "SSL_CERT_DIR") and not key.startswith("ZURO_")}
    ran = subprocess.run(["bash", "-c", "\n".join(script)], env=environment, capture_output=True, text=True,
                         timeout=600, cwd=odbc_sandbox.root)
    output = ran.stdout + ran.stderr
    assert "ERROR" not in output, output
    assert output.count("1 rows fetched") == commands, output
