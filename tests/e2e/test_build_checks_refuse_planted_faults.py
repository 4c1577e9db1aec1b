"""The build's own checks, each given a small input with a fault planted in it, and the same input without it:

- scripts/check-exit-time-destructors.py (the build step of cmake/LumaraExitTimeDestructors.cmake) refuses an
  object that registers a destructor to run at exit, of an object of static storage duration or of a thread_local
  one, naming the object and the kind, and passes the forms its advice gives (a leaked heap object, a constant, a
  trivially destructible thread_local, a compat::thread::PerThread); the build runs it on every object linked
  into the driver library, those of the static libraries of the layers below the driver among them;
- scripts/check-compile-alone.py (run by scripts/test.sh) fails on a source that does not compile on its own, on
  one that warns, and on one that warns only unsanitized, and passes a clean one. It checks the project it lies in:
  a copy of it is run in a project of a few files, beside a build folder standing for the one-off build."""

import json
import os
import shutil
import subprocess

import pytest
from conftest import PYTHON, REPO_ROOT, driver_library, private_folders

EXIT_CHECK = REPO_ROOT / "scripts" / "check-exit-time-destructors.py"
COMPILE_ALONE_CHECK = REPO_ROOT / "scripts" / "check-compile-alone.py"


def environment(tmp_path) -> dict:
    """Private folders, and none of the sanitizer runtimes the end-to-end run preloads: the compilers run plain."""
    values = private_folders(tmp_path / "user")
    values.pop("LD_PRELOAD", None)
    return values


STATIC_OBJECT = "#include <string>\nstatic std::string named;\nstd::string& Named() { return named; }\n"
THREAD_OBJECT = "#include <string>\nthread_local std::string kept;\nstd::string& Kept() { return kept; }\n"
NO_EXIT_TIME_DESTRUCTOR = """#include "compat/thread/per_thread.h"
#include <string>
#include <string_view>
constexpr std::string_view kName = "Lumara";
thread_local int t_calls = 0;
std::string& Named() {
    static std::string& named = *new std::string(kName);
    ++t_calls;
    return named;
}
constinit compat::thread::PerThread<std::string> t_kept;
std::string& Kept() { return t_kept.Get(); }
"""


@pytest.mark.parametrize("source, refused_kind", [
    (STATIC_OBJECT, "an object of static storage duration"),
    (THREAD_OBJECT, "a thread_local object"),
    (NO_EXIT_TIME_DESTRUCTOR, None),
], ids=["static-string", "thread-local-string", "the-advised-forms"])
def test_the_exit_time_destructor_check_refuses_an_object_destroyed_at_exit(tmp_path, source, refused_kind):
    build = tmp_path / "build"
    build.mkdir()
    (build / "unit.cpp").write_text(source)
    command = f"g++ -std=c++20 -I{REPO_ROOT} -o unit.o -c unit.cpp"
    (build / "compile_commands.json").write_text(
        json.dumps([{"directory": str(build), "command": command, "file": str(build / "unit.cpp")}]))
    subprocess.run(command.split(), cwd=build, check=True, timeout=120, env=environment(tmp_path))

    checked = subprocess.run([PYTHON, str(EXIT_CHECK), "--build-dir", str(build), str(build / "unit.o")],
                             capture_output=True, text=True, timeout=120, env=environment(tmp_path))

    if refused_kind is None:
        assert (checked.returncode, checked.stderr) == (0, ""), checked.stderr
        return
    assert checked.returncode == 1, checked.stderr
    assert f"  unit.o: {refused_kind}\n" in checked.stderr, checked.stderr
    if shutil.which("clang++"):
        assert "unit.cpp:2:" in checked.stderr and "exit-time destructor" in checked.stderr, checked.stderr


def final_command(build, target: str) -> str:
    """The command the build runs to make `target` (CMake keeps a long custom command in a script of its own)."""
    command = subprocess.run(["ninja", "-C", str(build), "-t", "commands", "-s", target], capture_output=True,
                             text=True, check=True, timeout=60).stdout.strip()
    words = command.split()
    if words[:1] == ["/bin/sh"] and words[1].endswith(".sh"):
        return (build / words[1]).read_text()
    return command


def objects_named(build, command: str) -> set:
    return {os.path.normpath(build / word) for word in command.split() if word.endswith(".o")}


def test_the_build_checks_every_object_linked_into_the_driver_library():
    build = driver_library().parents[1]
    link = final_command(build, "src/liblumaraodbc.so")
    linked = objects_named(build, link)
    for archive in (word for word in link.split() if word.endswith(".a") and not os.path.isabs(word)):
        linked |= objects_named(build, final_command(build, archive))
    checked = objects_named(build, final_command(build, "exit_time_destructors.checked"))
    assert linked
    assert sorted(linked - checked) == []


CLEAN_SOURCE = "#include <string>\nstd::string Greeting() { return \"Lumara\"; }\n"
# Each case: the source planted in the project, whether the one-off build compiles it alone already, and the
# line naming it among the check's output (None: the check passes).
COMPILE_ALONE_CASES = {
    "clean": (CLEAN_SOURCE, False, None),
    "a-missing-include": ("#include <cstddef>\nstd::string Greeting() { return \"Lumara\"; }\n", False,
                          "== {file} does not compile on its own"),
    "a-warning": ("int Answer() {\n    int unused = 0;\n    return 42;\n}\n", False, "== {file} warns on its own"),
    # Compiled alone by the one-off build, which is sanitized: unsanitized, the helper has no caller.
    "a-warning-only-unsanitized": ("static int Helper() { return 1; }\n#if defined(__SANITIZE_ADDRESS__)\n"
                                   "int Use() { return Helper(); }\n#endif\n", True, "== {file} warns unsanitized"),
}
PROJECT_CMAKE = """cmake_minimum_required(VERSION 3.20)
project(planted CXX)
add_custom_target(lumara_arrow_format)
add_library(planted OBJECT clean.cpp planted.cpp)
target_compile_options(planted PRIVATE -Wall)
"""


@pytest.mark.parametrize("case", COMPILE_ALONE_CASES)
def test_the_compile_alone_check_fails_on_a_source_that_does_not_compile_cleanly_alone(tmp_path, case):
    source, compiled_alone, named = COMPILE_ALONE_CASES[case]
    project = tmp_path / "project"
    (project / "scripts").mkdir(parents=True)
    shutil.copy(COMPILE_ALONE_CHECK, project / "scripts")
    (project / "CMakeLists.txt").write_text(PROJECT_CMAKE)
    (project / "clean.cpp").write_text(CLEAN_SOURCE)
    planted = project / "planted.cpp"
    planted.write_text(source)
    one_off = tmp_path / "one-off"
    one_off.mkdir()
    (one_off / "compile_commands.json").write_text(json.dumps(
        [{"directory": str(one_off), "command": f"g++ -fsanitize=address -c {planted}", "file": str(planted)}]
        if compiled_alone else []))

    checked = subprocess.run([PYTHON, str(project / "scripts" / "check-compile-alone.py"), str(one_off)],
                             capture_output=True, text=True, timeout=300,
                             env={**environment(tmp_path), "LUMARA_BUILD_JOBS": "2"})

    if named is None:
        assert checked.returncode == 0, checked.stdout + checked.stderr
        assert "compiles cleanly" in checked.stdout, checked.stdout
        return
    assert checked.returncode == 1, checked.stdout + checked.stderr
    assert named.format(file=planted) in checked.stdout.splitlines(), checked.stdout
    assert str(project / "clean.cpp") not in checked.stdout + checked.stderr
