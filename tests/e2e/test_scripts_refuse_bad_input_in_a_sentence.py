"""The project's scripts and tools, given input they cannot use (a port where nothing listens, a file that is
missing or of another kind, a word they do not know, a folder they cannot write), say so in a sentence on
standard error and exit non-zero: never a Python traceback, never a success that did nothing."""

import socket
import subprocess

import pytest
from conftest import PYTHON, REPO_ROOT, private_folders

E2E = REPO_ROOT / "tests" / "e2e"
SCRIPTS = REPO_ROOT / "scripts"
TOOLS = REPO_ROOT / "tools"
A_SERVICE = sorted((TOOLS / "model_gen" / "services").glob("*.json"))[0].stem


def free_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def another_ca(folder) -> str:
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-keyout", str(folder / "other.key"), "-out", str(folder / "other.pem"), "-subj", "/CN=other",
                    "-days", "1"], check=True, capture_output=True, timeout=60)
    return str(folder / "other.pem")


# Each case: (command given the test's folder and the local service, environment changes, what stderr says).
CASES = {
    "SAML response, nothing listening": (
        lambda tmp, service: [PYTHON, SCRIPTS / "local-saml-response.py", str(free_port()), service.ca_file],
        {}, "no answer from a local service on port"),
    "SAML response, missing CA file": (
        lambda tmp, service: [PYTHON, SCRIPTS / "local-saml-response.py", str(service.port), str(tmp / "none.pem")],
        {}, "cannot read the CA file"),
    "SAML response, another CA": (
        lambda tmp, service: [PYTHON, SCRIPTS / "local-saml-response.py", str(service.port), another_ca(tmp)],
        {}, "is not one"),
    "browser hook, no address": (
        lambda tmp, service: [PYTHON, E2E / "browser_hook.py", "not an address"], {}, "is no http or https address"),
    "browser hook, log in a missing folder": (
        lambda tmp, service: [PYTHON, E2E / "browser_hook.py", service.url + "/"],
        {"LUMARA_BROWSER_LOG": "{tmp}/missing/log.jsonl"}, "a folder that does not exist"),
    "browser hook, CA not set": (
        lambda tmp, service: [PYTHON, E2E / "browser_hook.py", service.url + "/"],
        {"LUMARA_BROWSER_CA": None}, "LUMARA_BROWSER_CA is not set"),
    "browser hook, CA file missing": (
        lambda tmp, service: [PYTHON, E2E / "browser_hook.py", service.url + "/"],
        {"LUMARA_BROWSER_CA": "{tmp}/none.pem"}, "LUMARA_BROWSER_CA names no file"),
    "passcode terminal, missing command": (
        lambda tmp, service: [PYTHON, E2E / "passcode_terminal.py", "123456", "no-such-command-here"], {},
        "no command no-such-command-here"),
    "model generator, a stray word": (
        lambda tmp, service: [PYTHON, TOOLS / "model_gen" / "model_gen.py", "--out-dir", str(tmp), "stray"], {},
        "no service stray"),
    "model generator, a folder it cannot write": (
        lambda tmp, service: [PYTHON, TOOLS / "model_gen" / "model_gen.py", "--out-dir", "/dev/null/out", A_SERVICE],
        {}, "cannot write"),
    "peers table, missing log": (
        lambda tmp, service: [PYTHON, SCRIPTS / "bench-peers-table.py", str(tmp / "none.log")], {},
        "cannot read the benchmark log"),
    "peers table, another file": (
        lambda tmp, service: [PYTHON, SCRIPTS / "bench-peers-table.py", "/etc/os-release"], {},
        "not a line of the benchmark harness"),
    "pieces table, missing log": (
        lambda tmp, service: [PYTHON, SCRIPTS / "bench-pieces-table.py", str(tmp / "none.log")], {},
        "cannot read the benchmark log"),
    "pieces table, another file": (
        lambda tmp, service: [PYTHON, SCRIPTS / "bench-pieces-table.py", "/etc/os-release"], {},
        "not a line of the benchmark harness"),
    "rules compiler, missing file": (
        lambda tmp, service: [PYTHON, TOOLS / "endpoint_rules" / "compile_rules.py", str(tmp / "none.json"),
                              "-o", str(tmp / "out.bin")], {}, "cannot read the rules"),
    "partitions embedder, missing file": (
        lambda tmp, service: [PYTHON, TOOLS / "endpoint_rules" / "embed_partitions.py", str(tmp / "none.json"),
                              "-o", str(tmp / "out.c")], {}, "cannot read"),
    "build summary, a log it cannot write": (
        lambda tmp, service: ["bash", SCRIPTS / "summarise-build.sh", str(tmp / "missing" / "build.log")], {},
        "cannot write the log"),
    "build summary, no build output": (
        lambda tmp, service: ["bash", SCRIPTS / "summarise-build.sh", str(tmp / "build.log")], {},
        "no build output came on standard input"),
    "driver registration, before a build": (
        lambda tmp, service: ["bash", SCRIPTS / "register-driver.sh", "build/release/src/liblumaraodbc.so"], {},
        "no driver library at {tmp}/build/release/src/liblumaraodbc.so: build the driver first"),
    "login host relay, --host without a value": (
        lambda tmp, service: [PYTHON, SCRIPTS / "with-local-login-host.py", "--host"], {}, "--host takes a value"),
    "NTLM peer, a page that cannot be read": (
        lambda tmp, service: [REPO_ROOT / "tests" / "peers" / "ntlm_peer.py", "--page", "/nonexistent/page.html"], {},
        "cannot read the --page file /nonexistent/page.html"),
}
# Mistakes in the command line itself, answered with the usage and exit status 2 as every script does.
USAGE_MISTAKES = {"login host relay, --host without a value", "NTLM peer, a page that cannot be read"}


@pytest.mark.parametrize("case", CASES)
def test_input_a_script_cannot_use_is_refused_in_a_sentence(tmp_path, local_service, case):
    command, changes, words = CASES[case]
    environment = {**private_folders(tmp_path / "user"), "LUMARA_BROWSER_CA": local_service.ca_file}
    for name, value in changes.items():
        if value is None:
            environment.pop(name, None)
        else:
            environment[name] = value.format(tmp=tmp_path)
    done = subprocess.run([str(part) for part in command(tmp_path, local_service)], env=environment,
                          capture_output=True, text=True, timeout=60, stdin=subprocess.DEVNULL, cwd=tmp_path)
    assert done.returncode != 0, (done.stdout, done.stderr)
    assert case not in USAGE_MISTAKES or done.returncode == 2, (done.returncode, done.stderr)
    assert "Traceback" not in done.stderr, done.stderr
    assert words.format(tmp=tmp_path) in done.stderr, done.stderr


def test_the_fuzz_script_answers_help_after_run(tmp_path):
    done = subprocess.run(["bash", str(REPO_ROOT / "fuzz" / "build.sh"), "run", "--help"], capture_output=True,
                          text=True, timeout=60, stdin=subprocess.DEVNULL, env=private_folders(tmp_path))
    assert done.returncode == 0 and "build.sh" in done.stdout, (done.stdout, done.stderr)
