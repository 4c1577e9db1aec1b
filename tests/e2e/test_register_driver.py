"""scripts/register-driver.sh run again over a set-up the user has edited: the driver's entry moves to the
new library, and what the user wrote beside it stays; an entry of the driver's name for another installation's
library is that installation's, and stays unless the user asks for it to be replaced, whatever name unixODBC
would take for it."""

import configparser
import subprocess
from pathlib import Path

import pytest

from conftest import DRIVER_NAME, REPO_ROOT, driver_library, driver_library_at, private_folders
from users_own_files import SQLITE_REGISTRATION, USERS_DATA_SOURCE, UsersOwnFiles

SCRIPT = REPO_ROOT / "scripts" / "register-driver.sh"
CONFIGURE = REPO_ROOT / "scripts" / "configure-dsn.py"


def register(folder, library, *options, check=True):
    environment = {**private_folders(folder), "ODBCSYSINI": str(folder), "ODBCINSTINI": "odbcinst.ini"}
    done = subprocess.run(["bash", str(SCRIPT), *options, str(library)], env=environment, capture_output=True,
                          text=True, timeout=60, check=check)
    return done if not check else done.stdout


def sections(folder):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(folder / "odbcinst.ini")
    return {name: dict(parser[name]) for name in parser.sections()}


# A build of this clone that is gone: the registration it left is this clone's to move.
OLD_BUILD = REPO_ROOT / "build" / "gone" / "src" / "liblumaraodbc.so"


def test_registering_again_keeps_the_users_driver_wide_values_and_other_drivers(tmp_path):
    library = driver_library_at(tmp_path / "liblumaraodbc.so")
    (tmp_path / "odbcinst.ini").write_text(
        "[Another Driver]\nDriver=/usr/lib/another.so\n\n"
        f"[{DRIVER_NAME}]\nDescription = my own words\nDriver = {OLD_BUILD}\nSetup = {OLD_BUILD}\n"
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


VENDOR = "/opt/vendor/lib/liblumaraodbc.so"
VENDORS_REGISTRATION = (f"[{DRIVER_NAME}]\nDescription=the vendor's package\nDriver={VENDOR}\nSetup={VENDOR}\n"
                        "LogLevel=2\n")


def test_another_installations_registration_of_the_name_stays_unless_replaced(tmp_path):
    library = driver_library_at(tmp_path / "liblumaraodbc.so")
    registry = tmp_path / "odbcinst.ini"
    registry.write_text(VENDORS_REGISTRATION)

    refused = register(tmp_path, library, check=False)
    assert refused.returncode == 1, refused.stdout + refused.stderr
    assert registry.read_text() == VENDORS_REGISTRATION
    message = " ".join(refused.stderr.split())
    assert f"registered in {registry} for the library {VENDOR}, which is no build of this clone" in message, message
    beside = f'--name "{DRIVER_NAME} (dev)" {library.resolve()}'
    assert beside in message and "--replace" in message, message

    # Beside it, under another name, as the message says: the vendor's entry is as it was.
    register(tmp_path, library, "--name", f"{DRIVER_NAME} (dev)")
    assert sections(tmp_path)[DRIVER_NAME] == {"Description": "the vendor's package", "Driver": VENDOR,
                                               "Setup": VENDOR, "LogLevel": "2"}
    assert sections(tmp_path)[f"{DRIVER_NAME} (dev)"]["Driver"] == str(library.resolve())

    # Asked for in so many words, the entry moves to this build, keeping the user's keys, and that is said.
    output = register(tmp_path, library, "--replace")
    driver = sections(tmp_path)[DRIVER_NAME]
    assert driver["Driver"] == driver["Setup"] == str(library.resolve()) and driver["LogLevel"] == "2"
    assert f"It named {VENDOR} before" in output, output


# The longest driver name whose registration's lines unixODBC reads back whole: it reads a line to 999 bytes, and
# the registration's "Description = NAME" is the longest line holding the name.
LONGEST_NAME = 985

# Names unixODBC would not keep as given: it drops blanks at a section name's ends, ends the name at its first "]",
# a line break ends the section's line, and a line past its limit is cut (the cut name trimmed of its blanks), so
# each would be registered as, and write over, the vendor's "Velarin Lumara ODBC Driver" that the user's [prod]
# loads. A name in another case is the vendor's too: unixODBC matches a driver's name in any case. Each case: the
# name, the exit status, what the refusal says.
NAMES_OF_THE_VENDORS_REGISTRATION = {
    "about 1,000 bytes, blanks after the vendor's name": (
        DRIVER_NAME.ljust(999) + "x", 2, f"it is 1000 bytes long, and unixODBC cuts the lines of a driver's "
        f"registration that hold a name longer than {LONGEST_NAME} bytes"),
    "a blank at the end": (f"{DRIVER_NAME} ", 2, "blanks at its ends"),
    "a blank at the start": (f" {DRIVER_NAME}", 2, "blanks at its ends"),
    "a tab at the end": (f"{DRIVER_NAME}\t", 2, "blanks at its ends"),
    "a closing bracket at the end": (f"{DRIVER_NAME}]", 2, "closing bracket"),
    "a line break": (f"{DRIVER_NAME}\nDescription=mine", 2, "line break"),
    "another case": (DRIVER_NAME.upper(), 1, "which is no build of this clone"),
}


@pytest.mark.parametrize("case", NAMES_OF_THE_VENDORS_REGISTRATION)
def test_a_name_unixodbc_takes_for_the_vendors_registration_changes_nothing(tmp_path, case):
    """The README's private folder holding the vendor's registration beside the user's SQLite one, and the user's
    data sources: register-driver.sh and configure-dsn.py, given such a name, refuse it and leave every file of
    the user's byte for byte."""
    name, status, why = NAMES_OF_THE_VENDORS_REGISTRATION[case]
    environment = private_folders(tmp_path)
    environment.pop("ODBCINSTINI", None)
    environment.pop("LD_PRELOAD", None)
    users = UsersOwnFiles(Path(environment["HOME"]), registry=SQLITE_REGISTRATION + VENDORS_REGISTRATION,
                          data_sources=f"[prod]\nDriver={DRIVER_NAME}\nZuroRegion=eu-west-1\n\n{USERS_DATA_SOURCE}")
    environment.update(users.environment())
    library = driver_library_at(tmp_path / "liblumaraodbc.so")
    done = subprocess.run(["bash", str(SCRIPT), "--name", name, str(library)], env=environment, capture_output=True,
                          text=True, timeout=60)
    assert done.returncode == status, done.stdout + done.stderr
    assert why in " ".join(done.stderr.split()) and "Registered" not in done.stdout, done.stderr
    assert users.changed() == []
    if status == 2:
        assert "cannot be used" in done.stderr, done.stderr
        configured = subprocess.run([str(CONFIGURE), "--driver", name, "mydb"], env=environment,
                                    capture_output=True, text=True, timeout=60, stdin=subprocess.DEVNULL)
        assert configured.returncode == 2, configured.stdout + configured.stderr
        assert "cannot be used" in configured.stderr and why in configured.stderr, configured.stderr
        assert users.changed() == []


def test_the_longest_name_unixodbc_reads_back_whole_is_registered_and_one_byte_more_is_refused(tmp_path):
    library = driver_library_at(tmp_path / "liblumaraodbc.so")
    registry = tmp_path / "odbcinst.ini"
    longest = "Lumara ".ljust(LONGEST_NAME, "n")
    register(tmp_path, library, "--name", longest)
    # Every line read back whole: no key made of a line's cut-off end.
    assert sections(tmp_path) == {longest: {"Description": longest, "Driver": str(library.resolve()),
                                            "Setup": str(library.resolve()), "UsageCount": "1"}}

    registered = registry.read_bytes()
    refused = register(tmp_path, library, "--name", longest + "n", check=False)
    assert refused.returncode == 2, refused.stdout + refused.stderr
    message = " ".join(refused.stderr.split())
    assert f"of at most {LONGEST_NAME} bytes" in message, message
    assert registry.read_bytes() == registered
