#!/usr/bin/python3
"""Runs a command with a pseudo-terminal as its controlling terminal (its standard streams stay as they are)
and types the one-time passcode given when the terminal asks for it, as a user at the terminal would.

    passcode_terminal.py PASSCODE COMMAND [ARGUMENT...]

Exits with the command's exit status. What the command wrote to the terminal is copied to standard error.
"""

import fcntl
import os
import select
import sys
import termios


def main() -> int:
    passcode, command = sys.argv[1], sys.argv[2:]
    master, slave = os.openpty()
    child = os.fork()
    if child == 0:
        os.close(master)
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        os.close(slave)
        os.execvp(command[0], command)
    os.close(slave)
    seen = b""
    typed = False
    finished, status = 0, 0
    while True:
        ready, _, _ = select.select([master], [], [], 0.5)
        if ready:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                chunk = b""
            if not chunk:
                break
            sys.stderr.buffer.write(chunk)
            seen += chunk
            if not typed and b"Passcode" in seen and seen.rstrip().endswith(b":"):
                os.write(master, passcode.encode() + b"\n")
                typed = True
        finished, status = os.waitpid(child, os.WNOHANG)
        if finished:
            break
    if not finished:
        _, status = os.waitpid(child, 0)
    return os.waitstatus_to_exitcode(status)


if __name__ == "__main__":
    sys.exit(main())
