#!/usr/bin/python3
"""Runs a command with a pseudo-terminal as its controlling terminal (its standard streams stay as they are)
and types the one-time passcode given whenever the terminal asks for it, as a user at the terminal would.

    passcode_terminal.py PASSCODE COMMAND [ARGUMENT...]

Exits with the command's exit status. What the command wrote to the terminal is copied to standard error.
"""

import argparse
import fcntl
import os
import select
import shutil
import sys
import termios


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("passcode", help="typed at each passcode prompt")
    parser.add_argument("command", nargs=argparse.REMAINDER, help="the command and its arguments")
    arguments = parser.parse_args()
    if not arguments.command:
        parser.error("a command to run is needed")
    passcode, command = arguments.passcode, arguments.command
    if shutil.which(command[0]) is None:
        parser.error(f"no command {command[0]} to run (not found, or not executable)")
    master, slave = os.openpty()
    child = os.fork()
    if child == 0:
        os.close(master)
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        os.close(slave)
        os.execvp(command[0], command)
    # The slave stays open here too: with nobody holding it, the terminal hangs up between the child's
    # opening and closing of /dev/tty, and what it writes is lost.
    seen = b""
    while True:
        finished, status = os.waitpid(child, os.WNOHANG)
        if finished:
            break
        ready, _, _ = select.select([master], [], [], 0.2)
        if not ready:
            continue
        try:
            chunk = os.read(master, 4096)
        except OSError:
            continue
        sys.stderr.buffer.write(chunk)
        seen += chunk
        # Each prompt gets the code (an application may connect again after a refusal).
        if b"Passcode" in seen and seen.rstrip().endswith(b":"):
            os.write(master, passcode.encode() + b"\n")
            seen = b""
    os.close(slave)
    os.close(master)
    return os.waitstatus_to_exitcode(status)


if __name__ == "__main__":
    sys.exit(main())
