"""What a test must not leave in pytest's temporary folders, which pytest keeps for the next three runs: private
keys (the test CAs' and servers' that the local service, the peers and the tests make) and copies of the driver
library (a sanitized build's is some 200 MB; with the temporary folder on another file system, a tmpfs, each one is
memory)."""

import filecmp
import os
import re
import stat
from pathlib import Path

PRIVATE_KEY = re.compile(rb"-----BEGIN (?:[A-Z0-9]+ )*PRIVATE KEY-----")
# A PEM file holding a key is a few kilobytes; a larger file is read no further than this.
KEY_FILE_LIMIT = 1 << 20


def _is_driver_copy(path: Path, status: os.stat_result, driver: os.stat_result, driver_path: Path) -> bool:
    if (status.st_dev, status.st_ino) == (driver.st_dev, driver.st_ino):
        return True
    try:
        return status.st_size == driver.st_size and filecmp.cmp(path, driver_path, shallow=False)
    except OSError:
        return False


def _holds_a_private_key(path: Path) -> bool:
    try:
        with open(path, "rb") as file:
            return PRIVATE_KEY.search(file.read(KEY_FILE_LIMIT)) is not None
    except OSError:
        return False


def keys_and_driver_copies(folder: Path, driver_path: Path) -> list[Path]:
    """The files under `folder` (links not followed) that hold a private key or are the driver library (a hard
    link to it or a copy of it)."""
    driver = os.stat(driver_path) if driver_path.exists() else None
    found = []
    for parent, _, names in os.walk(folder):
        for name in names:
            path = Path(parent, name)
            try:
                status = os.lstat(path)
            except OSError:
                continue
            if not stat.S_ISREG(status.st_mode):
                continue
            if driver is not None and _is_driver_copy(path, status, driver, driver_path):
                found.append(path)
            elif _holds_a_private_key(path):
                found.append(path)
    return sorted(found)


def remove_keys_and_driver_copies(folder: Path, driver_path: Path) -> None:
    for path in keys_and_driver_copies(folder, driver_path):
        path.unlink(missing_ok=True)
