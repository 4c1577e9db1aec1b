#!/usr/bin/python3
"""Refuses compiled objects that register a destructor to run at exit (cmake/LumaraExitTimeDestructors.cmake).

    check-exit-time-destructors.py --build-dir <build> <object files...>

Exits 1 naming each object that references `__cxa_atexit`, the C++ run-time's registration of the destructor of
an object of static storage duration, or `__cxa_thread_atexit` (`__cxa_thread_atexit_impl`), its registration of
the destructor of a `thread_local` object, with the lines clang's -Wexit-time-destructors names in its source
when clang++ is installed; exits 0 when none does."""

import argparse
import json
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

# Each registration the check refuses, with what it registers.
REGISTRATIONS = {
    "__cxa_atexit": "an object of static storage duration",
    "__cxa_thread_atexit": "a thread_local object",
    "__cxa_thread_atexit_impl": "a thread_local object",
}
# clang reads a unit in about a second: a refusal of many objects names the lines of a few.
NAMED_AT_MOST = 10
ADVICE = ("An object of static storage duration in a layer of the driver library has a destructor that runs at "
          "exit, while a call an application left running may still reach it. Hold it where the exit cannot end it "
          "(a leaked heap object: `static auto& name = *new Type(...)`), or make a fixed value a constant "
          "(constexpr, std::string_view). A thread_local object with a destructor is destroyed by exit() before "
          "the program's exit handlers run, which may call the driver on the same thread: hold it in a "
          "compat::thread::PerThread (compat/thread/per_thread.h), or make it trivially destructible.")


def registering_objects(objects: list) -> list:
    """The objects among `objects` that reference a registration, in their given order, each with the kinds of
    object it registers."""
    # One nm for every object: -A prefixes each symbol with its file.
    listing = subprocess.run(["nm", "-u", "-A", *objects], capture_output=True, text=True, check=True).stdout
    found = {}
    for line in listing.splitlines():
        file_name, _, symbol = line.rpartition(":")
        words = symbol.split()
        if words and words[-1] in REGISTRATIONS:
            found.setdefault(file_name, set()).add(REGISTRATIONS[words[-1]])
    return [(path, sorted(found[path])) for path in objects if path in found]


def clang_command(entry: dict) -> list:
    """The entry's compile command for clang, checking for exit-time destructors alone, with nothing written."""
    arguments = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    kept = []
    skip_next = False
    for argument in arguments[1:]:
        if skip_next:
            skip_next = False
        elif argument in ("-o", "-include", "-c"):
            # The output, the precompiled header (another compiler's) and the compile step itself.
            skip_next = argument != "-c"
        elif not argument.startswith(("-fsanitize", "-fno-sanitize", "-W")) and argument != entry["file"]:
            kept.append(argument)
    compiler = "clang" if entry["file"].endswith(".c") else "clang++"
    return [compiler, *kept, "-fsyntax-only", "-Wno-everything", "-Wexit-time-destructors", entry["file"]]


def named_lines(build_dir: Path, objects: list) -> None:
    """Prints clang's warnings for the sources of `objects`, when clang and the compile commands are there."""
    commands_file = build_dir / "compile_commands.json"
    if shutil.which("clang++") is None or not commands_file.exists():
        print("(clang++ -Wexit-time-destructors names the lines: apt-get install clang)", file=sys.stderr)
        return
    by_output = {}
    for entry in json.loads(commands_file.read_text()):
        arguments = shlex.split(entry["command"]) if "command" in entry else entry["arguments"]
        if "-o" in arguments[:-1]:
            output = arguments[arguments.index("-o") + 1]
            by_output[str((Path(entry["directory"]) / output).resolve())] = entry
    if len(objects) > NAMED_AT_MOST:
        print(f"(the lines of the first {NAMED_AT_MOST}:)", file=sys.stderr)
    for path in objects[:NAMED_AT_MOST]:
        entry = by_output.get(str(Path(path).resolve()))
        if entry is None:
            continue
        completed = subprocess.run(clang_command(entry), cwd=entry["directory"], capture_output=True, text=True)
        warnings = [line for line in completed.stderr.splitlines() if "warning:" in line]
        for line in warnings or [f"{entry['file']}: (clang names no line: the registration comes from a header "
                                 "of the compiler's library, such as <iostream>)"]:
            print("  " + line, file=sys.stderr)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", type=Path, required=True)
    parser.add_argument("objects", nargs="+")
    options = parser.parse_args()
    # A target's objects may include its precompiled header, which holds no code.
    refused = registering_objects([path for path in options.objects if path.endswith(".o")])
    if not refused:
        return 0
    print(ADVICE, file=sys.stderr)
    for path, kinds in refused:
        shown = Path(path).resolve().relative_to(options.build_dir.resolve())
        print(f"  {shown}: {' and '.join(kinds)}", file=sys.stderr)
    named_lines(options.build_dir, [path for path, _ in refused])
    return 1


if __name__ == "__main__":
    sys.exit(main())
