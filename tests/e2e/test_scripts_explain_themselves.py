"""Every script of the project explains itself before it does anything: -h and --help print its usage and exit 0,
and an argument it does not take is refused with its usage and a non-zero exit. Each runs with stand-ins first on
PATH for the commands that install, build, register, start or stop something; a stand-in that is called notes its
name, and none may be. A new script is covered once git tracks it (a file that begins with "#!"; the shell files
without one are sourced by the scripts)."""

import os
import subprocess

import pytest
from conftest import PYTHON, REPO_ROOT, private_folders

def tracked_scripts():
    listed = subprocess.run(["git", "-C", str(REPO_ROOT), "ls-files", "-z"], capture_output=True, check=True).stdout
    paths = (REPO_ROOT / name for name in listed.decode().split("\0") if name)
    return sorted(path for path in paths if path.is_file() and path.read_bytes().startswith(b"#!"))


SCRIPTS = tracked_scripts()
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
    interpreter = PYTHON if b"python" in script.read_bytes().split(b"\n", 1)[0] else "bash"
    done = subprocess.run([interpreter, str(script), word], capture_output=True, text=True, timeout=60,
                          cwd=REPO_ROOT, stdin=subprocess.DEVNULL,
                          env={**private_folders(folder), "PATH": f"{folder}:{os.environ['PATH']}"})
    called = calls.read_text().split() if calls.exists() else []
    return done, called


def test_the_folders_hold_the_scripts_users_run():
    assert {"demo.sh", "build.sh", "test.sh", "start.sh", "stop.sh", "run", "browser_hook.py"} <= {
        script.name for script in SCRIPTS}


@pytest.mark.parametrize("script", SCRIPTS, ids=lambda script: str(script.relative_to(REPO_ROOT)))
def test_a_script_answers_help_and_refuses_an_argument_it_does_not_take(script, stand_ins):
    for word in ("--help", "-h"):
        done, called = run(script, word, stand_ins)
        assert (done.returncode, called) == (0, []), (word, done.stdout, done.stderr)
        assert script.name in done.stdout, f"{word} printed no usage naming the script:\n{done.stdout}"
    done, called = run(script, "--no-such-option", stand_ins)
    assert done.returncode != 0 and called == [], (done.returncode, called, done.stdout, done.stderr)
    assert script.name in done.stderr.replace("--no-such-option", ""), f"no usage with the refusal:\n{done.stderr}"
