"""scripts/configure-dsn.py, the command that opens the driver's dialog on the terminal: it adds a data source
the first time and edits the stored one the next, and says whether anything was saved and what else the saving
changed or hid."""

import os
import stat
import subprocess

from conftest import REPO_ROOT
from users_own_files import USERS_DATA_SOURCE, UsersOwnFiles
from test_config_dsn import (MAIN_FIELDS_AFTER_REGION, SECRET, TerminalSession, set_password_in_auth_dialog, setup_env,  # noqa: F401
                             setup_sandbox, walk_main_fields)

THIS_FILE = __file__
COMMAND = REPO_ROOT / "scripts" / "configure-dsn.py"


def run_command(*arguments):
    """The command run from a shell at the terminal: [exit status, standard output, standard error]."""
    finished = subprocess.run([str(COMMAND), *arguments], capture_output=True, text=True, timeout=60)
    return [finished.returncode, finished.stdout, finished.stderr]


def test_the_command_adds_then_edits_a_data_source_through_the_dialog(setup_sandbox):
    session = TerminalSession(setup_sandbox, "run_command", "Mine", module_file=THIS_FILE)
    session.expect("Velarin Lumara ODBC Configuration")
    walk_main_fields(session, "eu-1")
    set_password_in_auth_dialog(session)
    session.answer("> ", "OK")
    status, out, errors = session.finish()
    assert (status, out) == (0, 'Added the user data source "Mine".\n'), errors
    text = setup_sandbox.user_ini.read_text()
    assert "[Mine]" in text and "ZuroRegion=eu-1" in text and "UID=alice" in text
    assert SECRET not in text and SECRET not in session.seen

    # The second time the dialog shows what was stored; a cancel saves nothing and says so.
    session = TerminalSession(setup_sandbox, "run_command", "Mine", module_file=THIS_FILE)
    session.answer("Data Source Name (DSN) [Mine]: ", "")
    session.answer("Description [", "")
    session.answer("Region (ZuroRegion) [eu-1]: ", "eu-2")
    for prompt in MAIN_FIELDS_AFTER_REGION:
        session.answer(prompt, "")
    session.answer("> ", "Cancel")
    status, out, errors = session.finish()
    assert (status, errors) == (1, 'The user data source "Mine" was not saved.\n')
    assert "ZuroRegion=eu-1" in setup_sandbox.user_ini.read_text()


def test_without_a_terminal_the_command_says_why_it_cannot_ask(setup_sandbox):
    finished = subprocess.run([str(COMMAND), "Mine"], env=setup_env(setup_sandbox), capture_output=True, text=True,
                              timeout=60, start_new_session=True)
    assert finished.returncode == 1 and "no terminal is available" in finished.stderr, finished.stderr


def test_enter_at_the_menu_asks_before_saving_what_cannot_sign_in_and_saves_only_values(setup_sandbox):
    session = TerminalSession(setup_sandbox, "run_command", "Bare", module_file=THIS_FILE)
    walk_main_fields(session, "eu-1")
    session.answer("Choose (Enter: OK):", "")
    session.expect("Save a data source that cannot connect?")
    session.expect("has no UID and PWD")
    # Enter there goes back to the form, whose menu comes again.
    session.answer("(Enter: Back)", "")
    session.answer("Choose (Enter: OK):", "")
    session.answer("(Enter: Back)", "Save anyway")
    status, out, errors = session.finish()
    assert (status, out) == (0, 'Added the user data source "Bare".\n'), errors
    section = setup_sandbox.user_ini.read_text().split("[Bare]", 1)[1].split("\n[", 1)[0]
    entries = [line for line in section.splitlines() if "=" in line]
    assert entries and all(line.split("=", 1)[1].strip() for line in entries), entries
    assert "ZuroRegion=eu-1" in entries and not any(line.startswith("UID") for line in entries)


def test_a_driver_that_is_not_registered_is_named_with_what_to_run(setup_sandbox):
    finished = subprocess.run([str(COMMAND), "--driver", "No Such Driver", "Mine"], env=setup_env(setup_sandbox),
                              capture_output=True, text=True, timeout=60, stdin=subprocess.DEVNULL)
    assert finished.returncode == 1
    assert 'no driver "No Such Driver"' in finished.stderr and "scripts/register-driver.sh" in finished.stderr
    assert "General installer error" not in finished.stderr


def test_a_system_data_source_saved_without_its_password_says_so_once(setup_sandbox):
    """The dialog shows the notice on the terminal; the command does not print the same notice again."""
    session = TerminalSession(setup_sandbox, "run_command", "--system", "Shared", module_file=THIS_FILE)
    walk_main_fields(session, "eu-1")
    set_password_in_auth_dialog(session)
    session.answer("> ", "OK")
    status, out, errors = session.finish()
    assert (status, out) == (0, 'Added the system data source "Shared".\n'), errors
    notice = "The data source Shared was saved without PWD: a system data source is readable by every user."
    shown = (session.seen + errors).replace("\r\n", "\n")
    assert shown.count(notice) == 1, shown
    assert "Give it in the connection string instead." in shown.replace("\n", " ").replace("  ", " "), shown


def test_ctrl_d_at_a_prompt_cancels_and_ends_the_prompts_line(setup_sandbox):
    session = TerminalSession(setup_sandbox, "run_command", "Mine", module_file=THIS_FILE)
    session.expect("Data Source Name (DSN) [")
    session.expect("]: ")
    os.write(session.fd, b"\x04")
    status, out, errors = session.finish()
    assert (status, errors) == (1, 'The user data source "Mine" was not saved.\n')
    # What comes after (the command's own message, at a real terminal) starts a line of its own.
    assert session.seen.endswith("]: \r\n"), repr(session.seen[-80:])


def test_saving_a_user_data_source_says_what_it_made_private_and_what_it_hides(setup_sandbox):
    """The user's data sources file readable by others (mode 0644, as a plain editor leaves it) and a system data
    source of the name the user adds: the driver's set-up makes the file private and the new data source hides the
    system one. The command says both, as the other scripts that write a data source do; every other file of the
    user's stays byte for byte."""
    users = UsersOwnFiles(setup_sandbox.home)
    setup_sandbox.user_ini.write_text(USERS_DATA_SOURCE)
    setup_sandbox.user_ini.chmod(0o644)
    system = "[Shared]\nDriver=SQLite3\nDatabase=/srv/shared.db\n"
    setup_sandbox.system_ini.write_text(system)
    session = TerminalSession(setup_sandbox, "run_command", "Shared", module_file=THIS_FILE)
    walk_main_fields(session, "eu-1")
    set_password_in_auth_dialog(session)
    session.answer("> ", "OK")
    status, out, errors = session.finish()
    assert (status, out) == (0, 'Added the user data source "Shared".\n'), errors
    assert stat.S_IMODE(setup_sandbox.user_ini.stat().st_mode) == 0o600
    shown = " ".join(errors.split())
    for line in (f"made your data sources file {setup_sandbox.user_ini} readable and writable by you alone (its mode "
                 "was 0644, now 0600)", f'a system data source "Shared" is in {setup_sandbox.system_ini} too: your '
                 "data source of that name hides it"):
        assert line in shown, shown
    assert setup_sandbox.system_ini.read_text() == system
    assert setup_sandbox.user_ini.read_text().startswith(USERS_DATA_SOURCE)
    assert users.changed() == []

    # Edited again, the file is private already and that is not said again; the system data source still is.
    session = TerminalSession(setup_sandbox, "run_command", "Shared", module_file=THIS_FILE)
    walk_main_fields(session, "eu-2")
    session.answer("> ", "OK")
    status, out, errors = session.finish()
    assert (status, out) == (0, 'Edited the user data source "Shared".\n'), errors
    assert "made your data sources file" not in errors and 'a system data source "Shared"' in errors, errors
