"""The demo's build progress (scripts/summarise-build.sh) as a user reading it through a pipe or a file sees
it: a line from the first step on, then at each twentieth of the way, the warnings as they come, and the
whole output in the log."""

import re
import subprocess

from conftest import REPO_ROOT, private_folders

SCRIPT = REPO_ROOT / "scripts" / "summarise-build.sh"


def summarise(lines, log):
    return subprocess.run(["bash", str(SCRIPT), str(log)], input="".join(line + "\n" for line in lines),
                          capture_output=True, text=True, timeout=60, check=True,
                          env=private_folders(log.parent / "user")).stdout.splitlines()


def test_progress_shows_from_the_first_step_with_the_warnings_between(tmp_path):
    total = 632
    build = [f"[{step}/{total}] Building CXX object src/CMakeFiles/lumara_driver_core.dir/lib/core/file_{step}.cpp.o"
             for step in range(1, total + 1)]
    build.insert(100, "../../src/lib/core/file_100.cpp:3:7: warning: unused variable 'x' [-Wunused-variable]")
    log = tmp_path / "build.log"
    shown = summarise(build, log)

    # The time is whole seconds since the script started: a second may begin before the first line comes.
    assert re.fullmatch(r"  step 1 of 632 \([01] s\): lib/core/file_1\.cpp\.o", shown[0]), shown[0]
    steps = [int(line.split()[1]) for line in shown if line.startswith("  step ")]
    # One line for each twentieth of the way (the first step's included), never ten per cent of silence.
    assert len(steps) == 21 and steps[-1] == total, steps
    assert max(later - earlier for earlier, later in zip(steps, steps[1:])) <= total // 20 + 1, steps
    assert "  ../../src/lib/core/file_100.cpp:3:7: warning: unused variable 'x' [-Wunused-variable]" in shown
    assert shown[-1].startswith("  build done in ") and shown[-1].endswith(
        f"step 632 of 632, 1 warnings (the whole output: {log})")
    assert log.read_text().splitlines() == build


def test_an_up_to_date_build_says_so(tmp_path):
    assert summarise(["ninja: no work to do."], tmp_path / "build.log") == [
        "  build done: the driver was already up to date"]


def test_work_announced_before_the_first_step_shows_no_step_zero(tmp_path):
    """ninja's "[0/N]" lines (the glob check and CMake's re-run of a configured build folder) come before any
    step is done: the first progress line is the first step, and a rebuild with nothing to do says so."""
    assert summarise(["[0/2] Re-checking globbed directories...", "ninja: no work to do."],
                     tmp_path / "noop.log") == ["  build done: the driver was already up to date"]
    shown = summarise(["[0/2] Re-running CMake...", "-- Configuring done", "[1/3] Building CXX object a.dir/b.cpp.o",
                       "[2/3] Building CXX object a.dir/c.cpp.o", "[3/3] Linking CXX shared library src/liba.so"],
                      tmp_path / "build.log")
    assert not [line for line in shown if line.startswith("  step 0 ")], shown
    assert re.fullmatch(r"  step 1 of 3 \([01] s\): b\.cpp\.o", shown[1]), shown
