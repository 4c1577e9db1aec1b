"""scripts/register-driver.sh run again over a set-up the user has edited: the driver's entry moves to the
new library, and what the user wrote beside it stays."""

import configparser
import subprocess

import pytest

from conftest import DRIVER_NAME, REPO_ROOT, driver_library, driver_library_at, private_folders

SCRIPT = REPO_ROOT / "scripts" / "register-driver.sh"


def register(folder, library):
    environment = {**private_folders(folder), "ODBCSYSINI": str(folder), "ODBCINSTINI": "odbcinst.ini"}
    return subprocess.run(["bash", str(SCRIPT), str(library)], env=environment, capture_output=True, text=True,
                          timeout=60, check=True).stdout


def sections(folder):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(folder / "odbcinst.ini")
    return {name: dict(parser[name]) for name in parser.sections()}


def test_registering_again_keeps_the_users_driver_wide_values_and_other_drivers(tmp_path):
    library = driver_library_at(tmp_path / "liblumaraodbc.so")
    (tmp_path / "odbcinst.ini").write_text(
        "[Another Driver]\nDriver=/usr/lib/another.so\n\n"
        f"[{DRIVER_NAME}]\nDescription = my own words\nDriver = /old/liblumaraodbc.so\nSetup = /old/liblumaraodbc.so\n"
        "LogLevel = 6\nLogPath = /var/tmp/lumara logs\nUseZuroLogger = 1\nUseProxy = 1\nProxyHost = proxy.lan\n")

    output = register(tmp_path, library)

    driver = sections(tmp_path)[DRIVER_NAME]
    assert driver["Driver"] == driver["Setup"] == str(library.resolve())
    assert {key: driver[key] for key in ("Description", "LogLevel", "LogPath", "UseZuroLogger", "UseProxy",
                                         "ProxyHost")} == {
        "Description": "my own words", "LogLevel": "6", "LogPath": "/var/tmp/lumara logs", "UseZuroLogger": "1",
        "UseProxy": "1", "ProxyHost": "proxy.lan"}
    assert sections(tmp_path)["Another Driver"] == {"Driver": "/usr/lib/another.so"}
    assert "LogLevel LogPath UseZuroLogger" in output


def test_a_first_registration_writes_the_driver_with_its_description(tmp_path):
    library = driver_library_at(tmp_path / "liblumaraodbc.so")
    register(tmp_path, library)
    driver = sections(tmp_path)[DRIVER_NAME]
    assert driver["Description"] == DRIVER_NAME
    assert driver["Driver"] == driver["Setup"] == str(library.resolve())
    assert not {"LogLevel", "LogPath", "UseZuroLogger"} & set(driver)
    # Registered again, the description it wrote itself is not one of the user's keys it kept.
    assert "Kept" not in register(tmp_path, library)


# unixODBC takes any file as a driver and fails only at the next connect ("Can't open lib", IM004): the script
# refuses a file that is no shared library exporting the driver's entry points, and registers nothing.
# A copy of the driver cut short, and an ELF header with nothing behind it, are files nm cannot read.
NOT_DRIVERS = {
    "a text file": lambda folder: folder / "hostname",
    "the C library": lambda folder: "/lib/x86_64-linux-gnu/libc.so.6",
    "an empty file": lambda folder: folder / "empty.so",
    "a copy of the driver cut short": lambda folder: folder / "truncated.so",
    "an ELF header followed by zeros": lambda folder: folder / "header-only.so",
}


@pytest.mark.parametrize("case", NOT_DRIVERS)
def test_a_file_that_is_no_driver_library_is_refused(tmp_path, case):
    (tmp_path / "hostname").write_text("a-machine\n")
    (tmp_path / "empty.so").write_bytes(b"")
    with open(driver_library(), "rb") as driver:
        (tmp_path / "truncated.so").write_bytes(driver.read(200_000))
        driver.seek(0)
        (tmp_path / "header-only.so").write_bytes(driver.read(64) + bytes(8192))
    environment = {**private_folders(tmp_path), "ODBCSYSINI": str(tmp_path), "ODBCINSTINI": "odbcinst.ini"}
    done = subprocess.run(["bash", str(SCRIPT), str(NOT_DRIVERS[case](tmp_path))], env=environment,
                          capture_output=True, text=True, timeout=60)
    assert done.returncode != 0 and "Registered" not in done.stdout, (done.stdout, done.stderr)
    assert "is not a shared library" in done.stderr or "does not export" in done.stderr, done.stderr
    assert not (tmp_path / "odbcinst.ini").exists() or DRIVER_NAME not in (tmp_path / "odbcinst.ini").read_text()
