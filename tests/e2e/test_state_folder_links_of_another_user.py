"""A state folder named through links: tests/service/start.sh, stop.sh and scripts/remove.sh check every link met
while the path is followed, at every level (a link's target that passes through links itself, relative targets,
a chain of links), as they check the path's own parts: a link of another user's, or an entry in a folder that
another user can change, is refused. Otherwise that user points their link at another folder of this user's,
where another service of this user's runs, and stop.sh stops it, remove.sh deletes its keys, start.sh writes
there. The second user is a local user made for the test and removed after (the tests run as root in CI)."""

import os
import shutil
from pathlib import Path

import pytest
from conftest import alive, throwaway_user
from test_remove_script import Sandbox, service_pid
from test_service_scripts_keep_a_users_files import kill_every_recorded_service, start, stop


@pytest.fixture
def another_user(tmp_path):
    """The user id of a second local user, whose folder is tmp_path/theirs."""
    if os.geteuid() != 0 or shutil.which("useradd") is None:
        pytest.skip("a second local user is made with useradd, as root")
    theirs = tmp_path / "theirs"
    with throwaway_user(theirs) as uid:
        theirs.mkdir(mode=0o755)
        os.chown(theirs, uid, uid)
        try:
            yield uid
        finally:
            # What they own in the test's folder goes back to root before their id is free for another user.
            for path in [tmp_path, *tmp_path.rglob("*")]:
                if path.lstat().st_uid == uid:
                    os.lchown(path, 0, 0)


def link(path: Path, target, owner: int = 0) -> None:
    path.symlink_to(target)
    os.lchown(path, owner, owner)


def files_of(folder: Path) -> dict:
    return {path: path.read_bytes() for path in folder.rglob("*") if path.is_file() and not path.is_symlink()}


# Each case makes home/link/st lead to the folder `to` (in home) through links, and names the entry refused.
# `theirs` is the other user's folder, `team` a folder of root's that everyone may write.
THROUGH = {
    "root's link names their link": (
        lambda home, theirs, team, to, uid: (link(theirs / "l2", home / to, uid), link(home / "link", theirs / "l2")),
        lambda home, theirs, team: f"passes through {theirs}/l2, a link of another user's"),
    "relative targets": (
        lambda home, theirs, team, to, uid: (link(theirs / "l2", f"../home/{to}", uid),
                                             link(home / "link", "../theirs/l2")),
        lambda home, theirs, team: f"passes through {theirs}/l2, a link of another user's"),
    "root's link's target passes through their link": (
        lambda home, theirs, team, to, uid: (link(theirs / "l2", home, uid), link(home / "link", theirs / "l2" / to)),
        lambda home, theirs, team: f"passes through {theirs}/l2, a link of another user's"),
    "a chain of root's links ends at theirs": (
        lambda home, theirs, team, to, uid: (link(theirs / "l2", home / to, uid), link(home / "hop", "../theirs/l2"),
                                             link(home / "link", "hop")),
        lambda home, theirs, team: f"passes through {theirs}/l2, a link of another user's"),
    "root's link in their folder": (
        lambda home, theirs, team, to, uid: (link(theirs / "l2", home / to), link(home / "link", theirs / "l2")),
        lambda home, theirs, team: f"is inside {theirs}, which other users can change (it belongs to another user)"),
    "root's link in a folder everyone may write": (
        lambda home, theirs, team, to, uid: (link(team / "l2", home / to), link(home / "link", team / "l2")),
        lambda home, theirs, team: f"is inside {team}, which other users can change (its mode or access list lets"),
}


@pytest.mark.parametrize("case", THROUGH)
@pytest.mark.parametrize("script", ["stop.sh", "remove.sh", "start.sh"])
def test_a_path_through_a_link_others_can_change_is_refused(tmp_path, another_user, script, case):
    """Before, only the path as given and as resolved was looked at, and neither shows the other user's link:
    stop.sh stopped the service of ~/other-parent/st ("stopped the local service", exit 0), remove.sh deleted its
    folder and keys and said "Done", and start.sh (their link still leading to ~/real) made ~/real/st and its keys.
    Now each refuses, naming the entry, and the other service runs on with its files byte-identical."""
    make_links, refusal = THROUGH[case]
    box = Sandbox(tmp_path)
    home, theirs, team = box.home, tmp_path / "theirs", tmp_path / "team"
    team.mkdir()
    team.chmod(0o777)
    (home / "real").mkdir()
    other = home / "other-parent" / "st"
    assert start(box, "--state-dir", other).returncode == 0
    other_service = service_pid(other)
    try:
        make_links(home, theirs, team, "real" if script == "start.sh" else "other-parent", another_user)
        before = files_of(home / "other-parent")
        path = box.repo / ("scripts" if script == "remove.sh" else "tests/service") / script
        done = box.run(path, "--state-dir", home / "link" / "st")
        assert done.returncode == 1, done.stdout + done.stderr
        assert f"{home}/link/st " in done.stderr and refusal(home, theirs, team) in done.stderr, done.stderr
        assert "stopped the local service" not in done.stdout and "port=" not in done.stdout, done.stdout
        assert alive(other_service), "the other service was stopped"
        assert files_of(home / "other-parent") == before
        assert not list((home / "real").iterdir()), "start.sh wrote through the link"
    finally:
        kill_every_recorded_service(home)


def test_a_path_through_links_of_this_users_own_is_followed(tmp_path):
    """Links of this user's, relative ones among them, in folders only this user can change: the service of the
    folder they lead to starts, and is stopped by the same name."""
    box = Sandbox(tmp_path)
    home = box.home
    (home / "projects" / "real").mkdir(parents=True)
    link(home / "hop", "projects/./real/../real")
    link(home / "link", "hop")
    state = home / "link" / "st"
    try:
        started = start(box, "--state-dir", state)
        assert started.returncode == 0, started.stderr
        pid = service_pid(home / "projects" / "real" / "st")
        stopped = stop(box, "--state-dir", state)
        assert stopped.returncode == 0 and f"stopped the local service (pid {pid})" in stopped.stdout, stopped.stderr
    finally:
        kill_every_recorded_service(home)
