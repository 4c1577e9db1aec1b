#!/usr/bin/python3
"""Adds or edits a data source of the driver through the driver's own dialog on this terminal, as an ODBC
administrator would: the installer's SQLConfigDataSource with a window, which loads the library that the
driver's Setup= names (scripts/register-driver.sh writes it) and runs its set-up.

    scripts/configure-dsn.py [--system] [--driver NAME] DSN

A data source of that name is edited, else added; --system works on the system data sources (which keep
no passwords or tokens). Enter keeps a value, "-" clears it, Ctrl-D cancels. Exits 0 when the data source
was saved, 1 when the dialog was cancelled or the installer refused, 2 on a usage error.
ODBCSYSINI and ODBCINI are honoured.
"""

import argparse
import ctypes
import sys

ODBC_ADD_DSN, ODBC_CONFIG_DSN, ODBC_ADD_SYS_DSN, ODBC_CONFIG_SYS_DSN = 1, 2, 4, 5
ODBC_USER_DSN, ODBC_SYSTEM_DSN = 1, 2
# The installer only asks for a window to be given; the driver's dialog runs on the controlling terminal.
ANY_WINDOW = ctypes.c_void_p(1)


def installer():
    library = ctypes.CDLL("libodbcinst.so.2")
    library.SQLConfigDataSource.argtypes = [ctypes.c_void_p, ctypes.c_uint16, ctypes.c_char_p, ctypes.c_char_p]
    library.SQLSetConfigMode.argtypes = [ctypes.c_uint16]
    library.SQLGetPrivateProfileString.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p,
                                                   ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p]
    library.SQLInstallerError.argtypes = [ctypes.c_uint16, ctypes.POINTER(ctypes.c_uint32), ctypes.c_char_p,
                                          ctypes.c_uint16, ctypes.POINTER(ctypes.c_uint16)]
    return library


def data_source_exists(library, name: bytes) -> bool:
    entries = ctypes.create_string_buffer(64)
    return library.SQLGetPrivateProfileString(name, None, b"", entries, len(entries), b"ODBC.INI") > 0


def driver_setup(library, driver: bytes) -> str:
    """The set-up library that the driver's registration names (empty when the driver is not registered)."""
    setup = ctypes.create_string_buffer(4096)
    library.SQLGetPrivateProfileString(driver, b"Setup", b"", setup, len(setup), b"ODBCINST.INI")
    return setup.value.decode(errors="replace")


def installer_errors(library) -> list:
    errors = []
    for index in range(1, 9):
        code, length = ctypes.c_uint32(), ctypes.c_uint16()
        message = ctypes.create_string_buffer(1024)
        if library.SQLInstallerError(index, ctypes.byref(code), message, len(message), ctypes.byref(length)) != 0:
            break
        errors.append(message.value.decode(errors="replace"))
    return errors


def main() -> int:
    parser = argparse.ArgumentParser(description="Adds or edits a data source through the driver's dialog.")
    parser.add_argument("dsn", metavar="DSN", help="the data source's name")
    parser.add_argument("--system", action="store_true", help="a system data source instead of a user one")
    parser.add_argument("--driver", default="Velarin Lumara ODBC Driver", help="the driver's registered name")
    arguments = parser.parse_args()
    if "\0" in arguments.dsn or "=" in arguments.dsn:
        parser.error("a data-source name holds no '=' and no NUL")

    library = installer()
    name = arguments.dsn.encode()
    if not driver_setup(library, arguments.driver.encode()):
        # The installer would only say "General installer error".
        print(f"configure-dsn.py: no driver \"{arguments.driver}\" with a Setup library is registered with unixODBC "
              "(odbcinst -q -d lists the registered drivers). Register it first: bash scripts/register-driver.sh "
              "build/release/src/liblumaraodbc.so (scripts/demo.sh does it), or name the registered one with --driver.",
              file=sys.stderr)
        return 1
    library.SQLSetConfigMode(ODBC_SYSTEM_DSN if arguments.system else ODBC_USER_DSN)
    existing = data_source_exists(library, name)
    if arguments.system:
        request = ODBC_CONFIG_SYS_DSN if existing else ODBC_ADD_SYS_DSN
    else:
        request = ODBC_CONFIG_DSN if existing else ODBC_ADD_DSN
    saved = library.SQLConfigDataSource(ANY_WINDOW, request, arguments.driver.encode(), b"DSN=" + name + b"\0\0")
    errors = installer_errors(library)
    # Beside a saved data source the installer's messages are the dialog's notices, which it has shown on
    # the terminal already.
    if not saved:
        for message in errors:
            print(message, file=sys.stderr)
    kind = "system" if arguments.system else "user"
    if saved:
        print(f"{'Edited' if existing else 'Added'} the {kind} data source \"{arguments.dsn}\".")
        return 0
    if not errors:
        print(f"The {kind} data source \"{arguments.dsn}\" was not saved.", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
