"""The NTLM road of docs/sign-in-with-the-local-service.md followed from the page alone: its commands make the
page the NTLM peer serves (the local service's answer to the ADFS form) and start the peer with it, and the
integrated ADFS sign-in through that peer reaches the role and runs a query."""

import re
import subprocess

from conftest import REPO_ROOT, private_folders
from test_identity_provider_flows import connect_query
from test_integrated_sign_in import PEER, integrated, ntlm_peer  # noqa: F401
from test_sign_in_page import FENCE, filled

PAGE = REPO_ROOT / "docs" / "sign-in-with-the-local-service.md"


def ntlm_road_commands() -> list:
    adfs = next(block for block in re.split(r"^## ", PAGE.read_text(), flags=re.M) if block.startswith("ADFS\n"))
    [commands] = [body for language, body in FENCE.findall(adfs) if language == "bash"]
    return commands.splitlines()


def test_the_pages_commands_make_the_page_and_start_the_peer(odbc_sandbox, local_service, integrated, ntlm_peer,
                                                           tmp_path):
    local_service.reset()
    *make_page, start_peer = [filled(line, local_service) for line in ntlm_road_commands()]
    # A user's shell: no sanitizer runtimes preloaded (curl hangs with them).
    environment = private_folders(tmp_path / "user")
    environment.pop("LD_PRELOAD", None)
    made = subprocess.run(["bash", "-euo", "pipefail", "-c", "\n".join(make_page)], cwd=tmp_path, env=environment,
                          capture_output=True, text=True, timeout=60)
    assert made.returncode == 0, made.stderr
    assert b'name="SAMLResponse"' in (tmp_path / "page.html").read_bytes()

    # The peer as the page starts it (that the file runs as a program is checked with the scripts' mistakes).
    assert start_peer == f"{PEER} --tls --page page.html"
    peer = ntlm_peer("--page", str(tmp_path / "page.html"))
    assert connect_query(odbc_sandbox, integrated(peer)) == [1]
    assert [entry["status"] for entry in peer.requests()][-1] == 200, peer.requests()
