"""scripts/check-compile-alone.py starts as many compilers at once as the CPUs it may run on, as nproc counts
them, or as LUMARA_BUILD_JOBS says: held to two cores of a larger machine (taskset, a container's CPU set), it
started one per core of the machine, fifteen on two, which took turns and slowed every suite beside it."""

import os
import subprocess

import pytest
from conftest import PYTHON, REPO_ROOT

# Run in a child held to one of the CPUs this process may run on: how many compilers the check starts.
COMPILERS_ON_ONE_CPU = """
import importlib.util, os, sys
os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
location = importlib.util.spec_from_file_location("check", sys.argv[1])
check = importlib.util.module_from_spec(location)
location.loader.exec_module(check)
print(check.compiler_processes())
"""


@pytest.mark.parametrize("build_jobs, compilers", [(None, "1"), ("3", "3")])
def test_the_check_starts_as_many_compilers_as_it_has_cpus_or_as_it_is_told(build_jobs, compilers):
    environment = {name: value for name, value in os.environ.items() if name not in ("LUMARA_BUILD_JOBS", "LD_PRELOAD")}
    if build_jobs:
        environment["LUMARA_BUILD_JOBS"] = build_jobs
    done = subprocess.run([PYTHON, "-c", COMPILERS_ON_ONE_CPU, str(REPO_ROOT / "scripts" / "check-compile-alone.py")],
                          env=environment, capture_output=True, text=True, timeout=60)
    assert (done.returncode, done.stdout.strip()) == (0, compilers), done.stderr
