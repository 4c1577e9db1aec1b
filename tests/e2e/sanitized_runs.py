"""Programs run under the sanitized driver with the sanitizers' reports written to files: a report that the
program's end would cut short on stderr is still seen."""

import subprocess


def sanitized_environment(environment: dict, folder, preload=()) -> dict:
    """`environment` with the sanitizer runtimes preloaded (then the libraries of `preload`) and every report
    written to a file in `folder/reports` (the runtime adds the process id to the name)."""
    runtimes = [subprocess.run(["g++", f"-print-file-name={name}"], capture_output=True, text=True,
                               check=True).stdout.strip() for name in ("libasan.so", "libubsan.so")]
    (folder / "reports").mkdir()
    log_stem = folder / "reports" / "sanitizer"
    return {**environment,
            "LD_PRELOAD": ":".join([*runtimes, *map(str, preload)]),
            "ASAN_OPTIONS": f"detect_leaks=0:abort_on_error=0:halt_on_error=1:log_path={log_stem}",
            "UBSAN_OPTIONS": f"print_stacktrace=1:halt_on_error=1:log_path={log_stem}"}


def assert_no_sanitizer_report(completed, folder) -> None:
    """No report in `folder/reports` or on the program's stderr (UBSan's, under ASan's runtime, go there all the
    same)."""
    reports = [path.read_text() for path in (folder / "reports").iterdir()]
    assert reports == [], "\n".join(reports)
    assert "runtime error:" not in completed.stderr and "Sanitizer" not in completed.stderr, completed.stderr
