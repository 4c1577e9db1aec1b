#!/usr/bin/python3
"""Adds or edits a data source of the driver through the driver's own dialog on this terminal, as an ODBC
administrator would: the installer's SQLConfigDataSource with a window, which loads the library that the
driver's Setup= names (scripts/register-driver.sh writes it) and runs its set-up.

    scripts/configure-dsn.py [--system] [--driver NAME] [--replace] DSN

A data source of that name is edited, else added; --system works on the system data sources (which keep
no passwords or tokens). A data source of that name that belongs to another driver (or to another library
than the one the driver is registered with) is left as it is, unless --replace asks for it to be replaced:
every section unixODBC takes for the name counts, whatever the case of its letters. A name unixODBC would not
keep as it is (blanks at its ends, a bracket, "=", a line break) or connect to (more than 32 bytes) is
refused, and so is a driver name it would not keep (blanks at its ends, a "]", a line break, more than 985
bytes). The driver's set-up makes the user's data sources file readable by the user alone, which is said when
others could read it before; a system data source that a user data source of the same name hides is named.
Enter keeps a value, "-" clears it, Ctrl-D cancels. Exits 0 when the data source was saved, 1 when the dialog was cancelled or the installer
refused, 2 on a usage error.
ODBCSYSINI and ODBCINI are honoured.
"""

import argparse
import ctypes
import os
import stat
import subprocess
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


# The shell functions the scripts that write data sources share: the rules of unixODBC's files are kept there.
DATA_SOURCE_FUNCTIONS = os.path.join(os.path.dirname(os.path.realpath(__file__)), "user-data-source.sh")


def data_source_function(function: str, *arguments: str) -> subprocess.CompletedProcess:
    return subprocess.run(["bash", "-c", 'source "$1"; shift; "$@"', "configure-dsn.py", DATA_SOURCE_FUNCTIONS,
                           function, *arguments], capture_output=True)


def name_fault(function: str, name: str) -> str:
    """Why unixODBC would not store or read the name as given (empty when it keeps it), as the shell function
    (data_source_name_fault, driver_name_fault) says."""
    found = data_source_function(function, name)
    return found.stdout.decode(errors="replace").strip() if found.returncode == 0 else ""


def say(function: str, *arguments: str) -> None:
    """Passes on what the shell function says to the user."""
    sys.stderr.write(data_source_function(function, *arguments).stderr.decode(errors="replace"))


def own_file_mode(path: str):
    """The permission bits of the user's own regular file at `path` (not through a link), else None."""
    try:
        status = os.lstat(path)
    except OSError:
        return None
    if not stat.S_ISREG(status.st_mode) or status.st_uid != os.geteuid():
        return None
    return stat.S_IMODE(status.st_mode)


def data_source_sections(name: str, system: bool) -> list:
    """(name as stored, Driver=) of every section unixODBC takes for the data source, in the order it takes them."""
    fields = data_source_function("data_source_sections", "-l" if system else "-h", name).stdout.split(b"\0")
    values = [field.decode(errors="replace") for field in fields[:-1]]
    return list(zip(values[0::2], values[1::2]))


def profile_value(library, section: bytes, key: bytes, file: bytes) -> str:
    value = ctypes.create_string_buffer(4096)
    library.SQLGetPrivateProfileString(section, key, b"", value, len(value), file)
    return value.value.decode(errors="replace").strip()


def driver_setup(library, driver: bytes) -> str:
    """The set-up library that the driver's registration names (empty when the driver is not registered)."""
    return profile_value(library, driver, b"Setup", b"ODBCINST.INI")


def names_the_driver(library, value: str, driver: str) -> bool:
    """Whether a data source's Driver= names the driver: by its name (unixODBC matches it in any case), or by the
    path of the library its registration points at."""
    if value.casefold() == driver.casefold():
        return True
    if "/" not in value:
        return False
    registered = {os.path.realpath(path) for path in (profile_value(library, driver.encode(), key, b"ODBCINST.INI")
                                                      for key in (b"Driver", b"Setup")) if path}
    return os.path.realpath(value) in registered


def owner_of(value: str, driver: str) -> str:
    if not value:
        return "no driver (it has no Driver= key)"
    if "/" in value:
        return f"the library {value}, not the one \"{driver}\" is registered with"
    return f"the driver \"{value}\""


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
    parser.add_argument("--replace", action="store_true",
                        help="replace a data source of that name that belongs to another driver")
    arguments = parser.parse_args()
    fault = name_fault("data_source_name_fault", arguments.dsn)
    if fault:
        parser.error(f"the data-source name {arguments.dsn!r} cannot be used: {fault}; nothing was changed. Give a "
                     "name of at most 32 bytes without blanks at its ends, brackets, '=' or line breaks")
    # The registration found under a name unixODBC trims may be another than the one the data source would name.
    fault = name_fault("driver_name_fault", arguments.driver)
    if fault:
        parser.error(f"the driver name {arguments.driver!r} cannot be used: {fault}; nothing was changed. Give a "
                     "name without blanks at its ends, ']' or line breaks")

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
    kind = "system" if arguments.system else "user"
    # unixODBC matches the name in any case, and writes into the next section of the name when it replaces one:
    # each counts.
    sections = data_source_sections(arguments.dsn, arguments.system)
    existing = bool(sections)
    other_owner = ""
    for stored, driver_value in sections:
        if not names_the_driver(library, driver_value, arguments.driver):
            other_owner = owner_of(driver_value, arguments.driver)
            break
    if other_owner and not arguments.replace:
        # The driver's dialog would show its own fields and save its own data source over this one.
        folded = "" if stored == arguments.dsn else (f" (unixODBC takes it for \"{arguments.dsn}\": it matches a "
                                                     "data source's name in any case)")
        print(f"configure-dsn.py: your {kind} data source \"{stored}\" belongs to {other_owner}{folded}; it is left "
              f"as it is and nothing was changed. Give another name, or --replace to replace it with a data source "
              f"of \"{arguments.driver}\" (its settings are lost).", file=sys.stderr)
        return 1
    # A data source that is replaced is added anew: the dialog asks once more before it writes over it.
    edited = existing and not other_owner
    if arguments.system:
        request = ODBC_CONFIG_SYS_DSN if edited else ODBC_ADD_SYS_DSN
    else:
        request = ODBC_CONFIG_DSN if edited else ODBC_ADD_DSN
    user_file = "" if arguments.system else data_source_function("user_data_source_file").stdout.decode().strip()
    mode_before = own_file_mode(user_file) if user_file else None
    saved = library.SQLConfigDataSource(ANY_WINDOW, request, arguments.driver.encode(), b"DSN=" + name + b"\0\0")
    errors = installer_errors(library)
    # The set-up makes the file readable by the user alone before it writes, so a write it then refuses leaves
    # it so too.
    mode_after = own_file_mode(user_file) if user_file else None
    if mode_before is not None and mode_after is not None and mode_before & 0o077 and not mode_after & 0o077:
        say("say_data_sources_made_private", user_file, f"{mode_before:04o}")
    # Beside a saved data source the installer's messages are the dialog's notices, which it has shown on
    # the terminal already.
    if not saved:
        for message in errors:
            print(message, file=sys.stderr)
    if saved:
        done = "Replaced" if other_owner else "Edited" if existing else "Added"
        print(f"{done} the {kind} data source \"{arguments.dsn}\".")
        if not arguments.system:
            say("say_hidden_system_data_source", arguments.dsn)
        return 0
    if not errors:
        print(f"The {kind} data source \"{arguments.dsn}\" was not saved.", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
