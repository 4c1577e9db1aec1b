#!/usr/bin/python3
"""Checks that the source files a one-off build (scripts/build.sh --one-off, as CI builds) never compiles on
their own each compile alone, as every other build compiles them (the README's builds, a developer's own):
the test sources, which the one-off build compiles together in groups, so that one file's includes serve
its neighbours, and the benchmark programs, which CI's build leaves out. Each goes through the compiler's
syntax pass alone, in the project's ordinary configuration: the whole front end, templates instantiated,
but no code generated. A compile error or warning fails the check, naming the file, with the compiler's own
messages.

The sources whose text depends on whether the build is sanitized (they, or a header of the project they
include, test __SANITIZE_ADDRESS__ and the like) read differently in the one-off build, which is sanitized,
than in the ordinary configuration: those few are compiled in the ordinary configuration too, with code
generated (into nothing), since a warning such as a function that only the sanitized code calls is given
only once code is made.

    scripts/check-compile-alone.py <one-off build folder>

The check configures a build folder of its own, <one-off build folder>/compile-alone, and builds nothing
there but the headers generated at build time. What keeps it cheap: only the files above are compiled (the
one-off build compiles every other source alone already), a compile that two targets share exactly is made
once, and the GoogleTest header that each test source includes is read from one precompiled copy. What it
leaves unseen: a header that a test source includes before gtest/gtest.h and that relies on a standard
header gtest.h brings (the header's own source, which includes it first, shows that fault in the one-off
build), and a library source that forgets one of the standard headers the one-off build precompiles (see
cmake/LumaraPrecompiledHeaders.cmake). LUMARA_BUILD_JOBS caps the compiler processes, as for
scripts/build.sh; else they are as many as the CPUs the check may run on. Exits 0 when every file compiles
cleanly, 1 when one does not, 2 on a usage error.
"""

import argparse
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
INCLUDES_GTEST = re.compile(r"^\s*#\s*include\s*<gtest/gtest\.h>", re.MULTILINE)
NAMES_A_SANITIZER = re.compile(r"__SANITIZE_[A-Z]+__|__has_feature\s*\(\s*[a-z_]*sanitizer")
PROJECT_INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
# The options that name where headers are found: a precompiled header serves compiles that differ only there.
INCLUDE_OPTIONS = ("-I", "-isystem", "-iquote")


def compile_commands(folder: Path) -> list:
    with open(folder / "compile_commands.json") as database:
        return json.load(database)


def compiler_arguments(entry: dict) -> list:
    """The entry's compiler command without its output, its source and debug information (no code is made)."""
    arguments = []
    words = iter(shlex.split(entry["command"]))
    for word in words:
        if word in ("-o", "-c"):
            next(words, None)
        elif word != "-g":
            arguments.append(word)
    return arguments


def without_include_folders(arguments: list) -> tuple:
    kept = []
    words = iter(arguments)
    for word in words:
        if word in INCLUDE_OPTIONS:
            next(words, None)
        elif not word.startswith(INCLUDE_OPTIONS):
            kept.append(word)
    return tuple(kept)


def sanitizer_dependent(files: set) -> set:
    """The files among `files` whose text differs with the sanitizers: those naming one of their macros, or
    including (through the project's own headers) a header that does."""
    texts = {}

    def text_of(path: Path) -> str:
        if path not in texts:
            try:
                texts[path] = path.read_text(errors="replace")
            except OSError:
                texts[path] = ""
        return texts[path]

    dependent = {}

    def depends(path: Path, visiting: frozenset) -> bool:
        if path in dependent:
            return dependent[path]
        text = text_of(path)
        answer = NAMES_A_SANITIZER.search(text) is not None or any(
            depends(ROOT / name, visiting | {path})
            for name in PROJECT_INCLUDE.findall(text) if ROOT / name not in visiting and (ROOT / name).is_file())
        dependent[path] = answer
        return answer

    return {name for name in files if depends(Path(name), frozenset())}


def configure(check_folder: Path) -> None:
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(check_folder), "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DLUMARA_SANITIZE=OFF", "-DLUMARA_TEST_UNITY=OFF",
                    "-DLUMARA_PCH=OFF", "-DLUMARA_SANITIZE_LEAN=OFF", "-DLUMARA_BUILD_BENCH=ON",
                    "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"], check=True, stdout=subprocess.DEVNULL)
    # The Arrow IPC metadata readers are generated by flatc when a build starts.
    subprocess.run(["cmake", "--build", str(check_folder), "--target", "lumara_arrow_format"], check=True,
                   stdout=subprocess.DEVNULL)


def precompiled_gtest(check_folder: Path, entries: list) -> dict:
    """One precompiled gtest/gtest.h per set of compile options among the entries, made side by side: the header
    to force-include for each set."""
    headers = {}
    commands = []
    for entry in entries:
        arguments = compiler_arguments(entry)
        options = without_include_folders(arguments)
        if options in headers:
            continue
        header = check_folder / "gtest-first" / str(len(headers)) / "gtest_first.h"
        header.parent.mkdir(parents=True, exist_ok=True)
        header.write_text("#include <gtest/gtest.h>\n")
        commands.append(([*arguments, "-x", "c++-header", str(header), "-o", f"{header}.gch"], entry["directory"]))
        headers[options] = header
    with concurrent.futures.ThreadPoolExecutor(max_workers=compiler_processes()) as pool:
        for done in [pool.submit(subprocess.run, command, cwd=folder, check=True) for command, folder in commands]:
            done.result()
    return headers


def distinct(entries: list) -> list:
    """The entries less those that repeat an earlier one's compile exactly (the same source, folder and options,
    as a source that several targets share with the same settings has): the compiler would say the same again."""
    seen = set()
    kept = []
    for entry in entries:
        compile_key = (entry["file"], entry["directory"], tuple(compiler_arguments(entry)))
        if compile_key not in seen:
            seen.add(compile_key)
            kept.append(entry)
    return kept


def compiler_processes() -> int:
    """As many compilers as this process may run at once: LUMARA_BUILD_JOBS when set (as for scripts/build.sh),
    else the CPUs it may run on, as nproc counts them (a run that taskset or a container limits to two cores
    starts two, not one per core of the machine)."""
    return int(os.environ.get("LUMARA_BUILD_JOBS") or len(os.sched_getaffinity(0)))


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build_folder", type=Path)
    build_folder = parser.parse_args().build_folder.resolve()
    if not (build_folder / "compile_commands.json").is_file():
        parser.error(f"{build_folder} is not a configured build folder (it has no compile_commands.json)")

    compiled_alone = {entry["file"] for entry in compile_commands(build_folder)}
    check_folder = build_folder / "compile-alone"
    try:
        configure(check_folder)
        ordinary = compile_commands(check_folder)
        entries = distinct([entry for entry in ordinary if entry["file"] not in compiled_alone])
        differing = sanitizer_dependent({entry["file"] for entry in ordinary} & compiled_alone)
        generated = distinct([entry for entry in ordinary if entry["file"] in differing])
        with_gtest = [entry for entry in entries
                      if INCLUDES_GTEST.search(Path(entry["file"]).read_text(errors="replace"))]
        gtest_headers = precompiled_gtest(check_folder, with_gtest)
    except subprocess.CalledProcessError as failed:
        print(f"== the check could not set up its build folder {check_folder}: {shlex.join(failed.cmd)} failed "
              "(its messages are above)", file=sys.stderr)
        return 1
    except OSError as failed:
        print(f"== the check could not set up its build folder {check_folder}: {failed}", file=sys.stderr)
        return 1
    gtest_users = {entry["file"] for entry in with_gtest}

    def syntax_pass(entry: dict) -> tuple:
        arguments = compiler_arguments(entry)
        if entry["file"] in gtest_users:
            arguments[1:1] = ["-include", str(gtest_headers[without_include_folders(arguments)])]
        done = subprocess.run([*arguments, "-fsyntax-only", entry["file"]], cwd=entry["directory"],
                              capture_output=True, text=True)
        return entry["file"], "on its own", done.returncode, done.stdout + done.stderr

    def unsanitized_compile(entry: dict) -> tuple:
        done = subprocess.run([*compiler_arguments(entry), "-c", entry["file"], "-o", os.devnull],
                              cwd=entry["directory"], capture_output=True, text=True)
        return entry["file"], "unsanitized", done.returncode, done.stdout + done.stderr

    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=compiler_processes()) as pool:
        compiles = [pool.submit(unsanitized_compile, entry) for entry in generated]
        compiles += [pool.submit(syntax_pass, entry) for entry in entries]
        for source, how, status, messages in (done.result() for done in compiles):
            if status != 0 or "warning:" in messages:
                failed.append(f"{source} ({how})")
                print(f"== {source} {'does not compile' if status != 0 else 'warns'} {how}", flush=True)
                print(messages, end="", flush=True)
    checked = f"the {len(entries)} files the one-off build never compiles alone and the {len(generated)} " \
              "compiles of sources that read differently unsanitized"
    if failed:
        print(f"== {len(failed)} of {checked} do not compile cleanly:", file=sys.stderr)
        for source in failed:
            print(f"   {source}", file=sys.stderr)
        return 1
    print(f"== each of {checked} compiles cleanly")
    return 0


if __name__ == "__main__":
    sys.exit(main())
