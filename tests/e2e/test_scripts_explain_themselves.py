"""Every script of scripts/ and tests/service/ explains itself before it does anything: -h and --help print its
usage and exit 0, and an argument it does not take is refused with its usage and a non-zero exit. Each runs with
stand-ins first on PATH for the commands that install, build, register, start or stop something; a stand-in
that is called notes its name, and none may be. A new script is covered once it is in one of the folders (a
file that begins with "#!"; the shell files without one are sourced by the scripts)."""

import os
import subprocess

import pytest
from conftest import PYTHON, REPO_ROOT

SCRIPTS = sorted(path for folder in (REPO_ROOT / "scripts", REPO_ROOT / "tests" / "service")
                 for path in folder.iterdir() if path.is_file() and path.read_bytes().startswith(b"#!"))
ACTIONS = ("apt-get", "dpkg", "cmake", "ninja", "ctest", "npm", "node", "odbcinst", "isql", "sudo", "curl",
           "openssl", "unshare", "taskset", "kill", "setsid")


@pytest.fixture(scope="module")
def stand_ins(tmp_path_factory):
    folder = tmp_path_factory.mktemp("stand-ins")
    calls = folder / "calls"
    for name in ACTIONS:
        program = folder / name
        program.write_text(f"#!/bin/sh\necho {name} >>'{calls}'\nexit 97\n")
        program.chmod(0o755)
    return folder, calls


def run(script, word, stand_ins):
    folder, calls = stand_ins
    calls.unlink(missing_ok=True)
    interpreter = "bash" if script.suffix == ".sh" else PYTHON
    done = subprocess.run([interpreter, str(script), word], capture_output=True, text=True, timeout=60,
                          cwd=REPO_ROOT, stdin=subprocess.DEVNULL,
                          env={**os.environ, "PATH": f"{folder}:{os.environ['PATH']}"})
    called = calls.read_text().split() if calls.exists() else []
    return done, called


def test_the_folders_hold_the_scripts_users_run():
    assert {"demo.sh", "build.sh", "test.sh", "start.sh", "stop.sh"} <= {script.name for script in SCRIPTS}


@pytest.mark.parametrize("script", SCRIPTS, ids=lambda script: script.name)
def test_a_script_answers_help_and_refuses_an_argument_it_does_not_take(script, stand_ins):
    for word in ("--help", "-h"):
        done, called = run(script, word, stand_ins)
        assert (done.returncode, called) == (0, []), (word, done.stdout, done.stderr)
        assert script.name in done.stdout, f"{word} printed no usage naming the script:\n{done.stdout}"
    done, called = run(script, "--no-such-option", stand_ins)
    assert done.returncode != 0 and called == [], (done.returncode, called, done.stdout, done.stderr)
    assert script.name in done.stderr.replace("--no-such-option", ""), f"no usage with the refusal:\n{done.stderr}"
