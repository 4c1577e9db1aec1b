"""scripts/register-driver.sh run again over a set-up the user has edited: the driver's entry moves to the
new library, and what the user wrote beside it stays."""

import configparser
import os
import subprocess

from conftest import DRIVER_NAME, REPO_ROOT

SCRIPT = REPO_ROOT / "scripts" / "register-driver.sh"


def register(folder, library):
    environment = {**os.environ, "ODBCSYSINI": str(folder), "ODBCINSTINI": "odbcinst.ini"}
    return subprocess.run(["bash", str(SCRIPT), str(library)], env=environment, capture_output=True, text=True,
                          timeout=60, check=True).stdout


def sections(folder):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(folder / "odbcinst.ini")
    return {name: dict(parser[name]) for name in parser.sections()}


def test_registering_again_keeps_the_users_driver_wide_values_and_other_drivers(tmp_path):
    library = tmp_path / "liblumaraodbc.so"
    library.write_bytes(b"")
    (tmp_path / "odbcinst.ini").write_text(
        "[Another Driver]\nDriver=/usr/lib/another.so\n\n"
        f"[{DRIVER_NAME}]\nDescription = my own words\nDriver = /old/liblumaraodbc.so\nSetup = /old/liblumaraodbc.so\n"
        "LogLevel = 6\nLogPath = /var/tmp/lumara logs\nUseZuroLogger = 1\nUseProxy = 1\nProxyHost = proxy.lan\n")

    output = register(tmp_path, library)

    driver = sections(tmp_path)[DRIVER_NAME]
    assert driver["Driver"] == driver["Setup"] == str(library)
    assert {key: driver[key] for key in ("Description", "LogLevel", "LogPath", "UseZuroLogger", "UseProxy",
                                         "ProxyHost")} == {
        "Description": "my own words", "LogLevel": "6", "LogPath": "/var/tmp/lumara logs", "UseZuroLogger": "1",
        "UseProxy": "1", "ProxyHost": "proxy.lan"}
    assert sections(tmp_path)["Another Driver"] == {"Driver": "/usr/lib/another.so"}
    assert "LogLevel LogPath UseZuroLogger" in output


def test_a_first_registration_writes_the_driver_with_its_description(tmp_path):
    library = tmp_path / "liblumaraodbc.so"
    library.write_bytes(b"")
    register(tmp_path, library)
    driver = sections(tmp_path)[DRIVER_NAME]
    assert driver["Description"] == DRIVER_NAME
    assert driver["Driver"] == driver["Setup"] == str(library)
    assert not {"LogLevel", "LogPath", "UseZuroLogger"} & set(driver)
    # Registered again, the description it wrote itself is not one of the user's keys it kept.
    assert "Kept" not in register(tmp_path, library)
