"""The build scripts beside a user's own files: scripts/build.sh leaves the compiler cache they share with their
other projects as they set it, and scripts/build-cost.sh empties only the build folders it made itself. cmake
and ctest are stand-ins here that note how they were called: what is checked is what the scripts do around them."""

import os
import subprocess

import pytest
from conftest import REPO_ROOT, private_folders

SCRIPTS = REPO_ROOT / "scripts"


def stand_ins(folder, cmake_script):
    """A folder holding a stand-in cmake (the given shell text) and a ctest that succeeds, for the front of PATH."""
    folder.mkdir()
    (folder / "cmake").write_text("#!/bin/sh\n" + cmake_script)
    (folder / "ctest").write_text("#!/bin/sh\nexit 0\n")
    for program in ("cmake", "ctest"):
        (folder / program).chmod(0o755)
    return folder


def user_environment(tmp_path, programs):
    environment = private_folders(tmp_path / "user")
    environment.pop("CCACHE_MAXSIZE", None)
    environment.pop("CCACHE_DIR", None)
    environment["PATH"] = f"{programs}:{environment['PATH']}"
    return environment


def test_a_build_leaves_the_compiler_caches_size_to_the_users_settings(tmp_path):
    """A user's cache of 20 GB, shared with their other projects: build.sh's compiles see that size (a smaller one
    would evict the other projects' objects), and its settings file is left as it was."""
    environment = user_environment(tmp_path, stand_ins(tmp_path / "programs",
                                                       f"ccache --show-config >>'{tmp_path / 'seen'}'\n"))
    cache = tmp_path / "user" / "home" / ".ccache"
    cache.mkdir()
    (cache / "ccache.conf").write_text("max_size = 20G\n")

    built = subprocess.run(["bash", str(SCRIPTS / "build.sh"), str(tmp_path / "build")], env=environment,
                           capture_output=True, text=True, timeout=60, stdin=subprocess.DEVNULL)

    assert built.returncode == 0, built.stderr
    sizes = {line for line in (tmp_path / "seen").read_text().splitlines() if "max_size" in line}
    assert sizes == {f"({cache / 'ccache.conf'}) max_size = 20.0G"}, sizes
    assert (cache / "ccache.conf").read_text() == "max_size = 20G\n"


# The stand-in cmake's build: one compile noted, and a file in the build folder that a cold build must not find.
BUILD_COST_CMAKE = """echo "$*" >>'{calls}'
if [ "$1" = --build ]; then
  printf '1.0\\t%s/unit.o\\n' "$2" >>"$2/compile-times.tsv"
  touch "$2/left-by-the-last-build"
fi
"""


@pytest.mark.parametrize("users_folders", [("sanitized", "plain"), ("plain",)], ids=["both", "the second"])
def test_build_cost_refuses_a_folder_it_did_not_make_before_it_builds_or_deletes_anything(tmp_path, users_folders):
    calls = tmp_path / "calls"
    environment = user_environment(tmp_path, stand_ins(tmp_path / "programs", BUILD_COST_CMAKE.format(calls=calls)))
    builds = tmp_path / "user" / "home" / "builds"
    for name in users_folders:
        (builds / name / "notes").mkdir(parents=True)
        (builds / name / "notes" / "todo.txt").write_text(f"the user's own {name} notes\n")

    refused = subprocess.run(["bash", str(SCRIPTS / "build-cost.sh"), str(builds)], env=environment,
                             capture_output=True, text=True, timeout=60, stdin=subprocess.DEVNULL)

    assert refused.returncode != 0, refused.stdout
    assert f"{builds / users_folders[0]} is not a folder this script made" in refused.stderr, refused.stderr
    for name in users_folders:
        assert (builds / name / "notes" / "todo.txt").read_text() == f"the user's own {name} notes\n"
    assert not calls.exists(), "it built before refusing: " + calls.read_text()
    assert sorted(entry.name for entry in builds.iterdir()) == sorted(users_folders)


def test_build_cost_starts_each_run_from_the_empty_folders_it_made(tmp_path):
    calls = tmp_path / "calls"
    environment = user_environment(tmp_path, stand_ins(tmp_path / "programs", BUILD_COST_CMAKE.format(calls=calls)))
    builds = tmp_path / "user" / "home" / "builds"
    for run in ("first", "second"):
        done = subprocess.run(["bash", str(SCRIPTS / "build-cost.sh"), str(builds)], env=environment,
                              capture_output=True, text=True, timeout=60, stdin=subprocess.DEVNULL)
        assert done.returncode == 0, (run, done.stderr)
        assert "== sanitized" in done.stdout and "== plain" in done.stdout, done.stdout
        for name in ("sanitized", "plain"):
            # One compile each: the second run found nothing of the first's.
            assert (builds / name / "compile-times.tsv").read_text().count("\n") == 1, (run, name)
    assert [line.split()[:2] for line in calls.read_text().splitlines() if line.startswith("--build")] == [
        ["--build", str(builds / name)] for name in ("sanitized", "plain", "sanitized", "plain")]


# What stands at the mark's name in a folder of the user's: a link to a file of theirs (one holding the mark's
# very text too), and a file of theirs that only shares the name.
NOT_THE_MARK = {
    "a link to the user's file": ("link", "the user's own notes\n"),
    "a link to a file of the mark's text": ("link",
                                            "made by scripts/build-cost.sh, which deletes this folder and all it holds"
                                            " at its next run\n"),
    "a file of the user's of that name": ("file", "the user's own marker\n"),
}


@pytest.mark.parametrize("kind, text", NOT_THE_MARK.values(), ids=NOT_THE_MARK)
def test_build_cost_takes_only_its_own_text_for_its_mark(tmp_path, kind, text):
    calls = tmp_path / "calls"
    environment = user_environment(tmp_path, stand_ins(tmp_path / "programs", BUILD_COST_CMAKE.format(calls=calls)))
    builds = tmp_path / "user" / "home" / "builds"
    (builds / "sanitized").mkdir(parents=True)
    (builds / "sanitized" / "todo.txt").write_text("the user's own todo\n")
    users_file = tmp_path / "user" / "home" / "notes.txt"
    users_file.write_text(text)
    mark = builds / "sanitized" / ".made-by-build-cost"
    if kind == "link":
        mark.symlink_to(users_file)
    else:
        mark.write_text(text)

    refused = subprocess.run(["bash", str(SCRIPTS / "build-cost.sh"), str(builds), "--config", "sanitized"],
                             env=environment, capture_output=True, text=True, timeout=60, stdin=subprocess.DEVNULL)

    assert refused.returncode != 0, refused.stdout
    assert f"{builds / 'sanitized'} is not a folder this script made" in refused.stderr, refused.stderr
    assert (builds / "sanitized" / "todo.txt").read_text() == "the user's own todo\n"
    assert users_file.read_text() == text and (mark.is_symlink() or kind == "file")
    assert not calls.exists(), "it built before refusing: " + calls.read_text()
