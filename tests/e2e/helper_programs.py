"""The tests' own C and C++ helper programs and libraries, built from the source texts and files of the tests once
per test process, into pytest's temporary folder: built anew for every test that ran one, each build was a compiler
run under the sanitizer runtimes that the test process preloads for the driver and passes on to what it starts."""

import os
import subprocess
from pathlib import Path

# The source file's name for each compiler: the language it compiles a source text as.
SOURCE_NAMES = {"gcc": "source.c", "g++": "source.cpp"}


class HelperPrograms:
    """The helper programs built so far, each in a folder of its own, by what they were built from."""

    def __init__(self, folder: Path):
        self._folder = folder
        self._folders_made = 0
        self._built = {}

    def build(self, compiler: str, source, name: str, *options: str) -> Path:
        """The file `name` that `compiler` ("gcc" or "g++") makes of `source` (a source text, or the path of a source
        file, compiled where it is, beside the headers it includes) with `options`, given after the source as
        libraries are. Built on the first call with these values."""
        key = (compiler, source, name, options)
        if key not in self._built:
            self._folders_made += 1
            folder = self._folder / str(self._folders_made)
            folder.mkdir()
            if isinstance(source, Path):
                source_file = source
            else:
                source_file = folder / SOURCE_NAMES[compiler]
                source_file.write_text(source)
            built = folder / name
            # The compiler has no use for the sanitizer runtimes.
            environment = {variable: value for variable, value in os.environ.items() if variable != "LD_PRELOAD"}
            subprocess.run([compiler, "-o", str(built), str(source_file), *options], env=environment, check=True,
                           timeout=120)
            self._built[key] = built
        return self._built[key]
