"""Shared set-up of the end-to-end tests: the built driver registered with unixODBC in a private folder.

The driver reads its driver-wide values (LogLevel, LogPath, ...) once per process, and unixODBC reads its
ini files from the environment, so each piece of ODBC work runs in a child interpreter whose environment
points at the sandbox. Test modules keep that work in plain functions and hand them to `OdbcSandbox.call`.
"""

import contextlib
import http.client
import json
import os
import pwd
import secrets
import ssl
import stat
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import pytest
# The per-test time-out below (python3-pytest-timeout): without it a hung test would hold the run for ever.
import pytest_timeout  # noqa: F401
from forked_children import ForkedChildren
from helper_programs import HelperPrograms
from leftovers import keys_and_driver_copies, remove_keys_and_driver_copies
from request_signing import sign

REPO_ROOT = Path(__file__).resolve().parents[2]
E2E_DIR = Path(__file__).resolve().parent
DRIVER_NAME = "Velarin Lumara ODBC Driver"
# The same driver built with a connect that reaches no service, for tests that need a connected connection.
SCRIPTED_DRIVER_NAME = "Velarin Lumara ODBC Driver (scripted connect)"
# What every message the driver writes begins with (a driver manager may put its own name before it).
DRIVER_MESSAGE_PREFIX = "[VelarinLumara][" + DRIVER_NAME + "]: "
PYTHON = "/usr/bin/python3"
SERVICE_DIR = REPO_ROOT / "tests" / "service"
# The static keys the local service knows for the whole test session.
SERVICE_ACCESS_KEY = "AKIDLOCALSERVICE"
SERVICE_SECRET_KEY = "local/service+secret="
SERVICE_REGION = "us-east-1"


def driver_library() -> Path:
    """The shared library under test: $LUMARA_BUILD_DIR/src/liblumaraodbc.so, build/dev by default."""
    build_dir = Path(os.environ.get("LUMARA_BUILD_DIR", REPO_ROOT / "build" / "dev"))
    if not build_dir.is_absolute():
        build_dir = REPO_ROOT / build_dir
    return build_dir / "src" / "liblumaraodbc.so"


def alive(pid: int) -> bool:
    """Whether the process is there and not a zombie (one that has ended and waits for its parent). One that ends
    while it is looked at (its /proc entry goes between the open and the read, or before the open) is simply not
    alive: the tests look at processes exactly while they end."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rpartition(") ")[2][:1] not in ("Z", "X", "")
    except OSError:
        return False


def driver_library_at(target: Path) -> Path:
    """The driver library under test at another path, for scripts that are given a library to register: a hard
    link, or a symbolic link where the temporary folder is on another file system (a sanitized build's library is
    some 200 MB, and a tmpfs holds each copy in memory). The scripts take either: register-driver.sh registers
    the path the link resolves to, and remove.sh deletes a build folder without following links."""
    try:
        os.link(driver_library(), target)
    except OSError:
        target.symlink_to(driver_library())
    return target


def others_may_enter(path: Path) -> bool:
    """Whether a user other than the owner may pass through every folder from the root down to `path`."""
    path = Path(path).resolve()
    return all(os.stat(folder).st_mode & stat.S_IXOTH for folder in (path, *path.parents))


def folder_another_user_reaches(prefix: str) -> Path:
    """A new folder (this process's, mode 0700, for the test to hand over) that a program run as another user can
    reach: TMPDIR may be a folder only its owner enters (libpam-tmpdir gives root /tmp/user/0, mode 0700), so the
    folder goes into the first of TMPDIR, /var/tmp and /tmp that every user may pass through."""
    for parent in (tempfile.gettempdir(), "/var/tmp", "/tmp"):
        if os.path.isdir(parent) and others_may_enter(Path(parent)):
            return Path(tempfile.mkdtemp(prefix=prefix, dir=parent))
    pytest.skip("no temporary folder here lets another user in")


def scripted_driver_library() -> Path:
    """The driver whose connects are scripted: liblumaraodbc_scripted.so beside the driver."""
    return driver_library().with_name("liblumaraodbc_scripted.so")


def private_folders(folder: Path, environment: dict | None = None) -> dict:
    """`environment` (this process's by default) with a home, a temporary folder and a runtime folder of its own
    in `folder`, for running a script of the project: the folders it uses when it is given none (the local
    service's state, the demo's, the compiler cache) are then the test's, never the user's, whose own service
    may be running in them."""
    environment = dict(os.environ if environment is None else environment)
    for name, sub_folder in (("HOME", "home"), ("TMPDIR", "tmp"), ("XDG_RUNTIME_DIR", "run")):
        (folder / sub_folder).mkdir(mode=0o700, parents=True, exist_ok=True)
        environment[name] = str(folder / sub_folder)
    return environment


# Lays a copy of /etc in a memory file system over it, in the mount namespace the command runs in, with the stand-ins
# of the folder $0 in it; $1 is an empty folder to make the copy in, and the command follows. An entry that a run of
# useradd beside it removes between cp's listing and its copy (a lock, a new database before its rename) is left
# out: that cp found it gone is then all cp says.
_STAND_IN_ETC = r"""
mount -t tmpfs stand-in-etc "$1" || exit 1
if ! missed=$(cp -a /etc/. "$1"/ 2>&1) && printf '%s\n' "$missed" | grep -qv ': No such file or directory$'; then
  printf '%s\n' "$missed" >&2
  exit 1
fi
cp --remove-destination -- "$0"/* "$1"/ && mount --move "$1" /etc && shift && exec "$@"
"""


def with_stand_in_databases(folder: Path, **databases: str) -> list:
    """A command prefix that runs a command with stand-ins for the machine's databases in /etc (a file name and
    its text: passwd=..., group=...), in a mount namespace of its own: nothing outside it sees them. The stand-ins
    are kept in `folder`; calling again with other texts changes what the next command sees.

    The whole of /etc is a copy there rather than each stand-in bound over its file: useradd and userdel (other
    tests run them beside this one) write a database anew and rename it over the old, and the kernel detaches a
    mount whose file is renamed over in another namespace, so that the command would read the machine's own
    databases from then on. A stand-in replaces what the copy holds at its name, a link among them, rather than
    write through it."""
    stand_ins = folder / "stand-in-databases"
    stand_ins.mkdir(exist_ok=True)
    for name, text in databases.items():
        (stand_ins / name).write_text(text)
    (folder / "stand-in-etc").mkdir(exist_ok=True)
    return ["unshare", "--mount", "--propagation", "private", "sh", "-c", _STAND_IN_ETC, str(stand_ins),
            str(folder / "stand-in-etc")]


def _retried_while_locked(command: list) -> subprocess.CompletedProcess:
    """useradd and userdel give up at once when another one holds the password file's lock."""
    for _ in range(50):
        done = subprocess.run(command, capture_output=True, text=True)
        if done.returncode == 0 or "lock" not in done.stderr:
            break
        time.sleep(0.1)
    return done


@contextlib.contextmanager
def throwaway_user(home: Path):
    """A local user made for a test with useradd (as root), whose home folder is named `home` but not made, and
    removed with userdel after: yields its user id."""
    name = f"lumara-t{secrets.token_hex(4)}"
    made = _retried_while_locked(["useradd", "--no-create-home", "--home-dir", str(home), "--shell",
                                  "/usr/sbin/nologin", name])
    assert made.returncode == 0, made.stderr
    try:
        yield pwd.getpwnam(name).pw_uid
    finally:
        removed = _retried_while_locked(["userdel", name])
        assert removed.returncode == 0, removed.stderr


@pytest.fixture(autouse=True)
def _leaves_no_keys_or_driver_copies(request):
    """Whatever its outcome, a test's temporary folder loses the private keys and the driver copies it holds
    when the test ends; the rest stays, as pytest keeps it, for looking into a failure."""
    yield
    folder = request.node.funcargs.get("tmp_path")
    if folder is not None:
        remove_keys_and_driver_copies(folder, driver_library())


# A test (with its fixtures' set-up and tear-down) that has not ended after this long fails: a hang ends as a
# failure, with a limit generous for a loaded two-core machine. The time-out dumps every thread's stack and ends
# the worker ("thread" method): a test stuck in a call into the driver never gets back to the interpreter for a
# signal to end it.
TEST_TIME_OUT_SECONDS = 900


# The files that take longest (on two cores, forty seconds or more each), started first and about longest first:
# with a file kept on one worker, one of them started last would run alone for its whole length while the other
# workers stand idle.
FILES_STARTED_FIRST = (
    "test_identity_provider_flows.py",
    "test_secrets_in_every_line.py",
    "test_exit_under_a_running_call.py",
    "test_state_folders_the_scripts_did_not_make.py",
    # The longest, but not among the first four: beside the start of every suite (the unit tests, the local
    # services), the sign-ins it watches, slowed by the full stack unwinding of each allocation, outlasted the
    # connect time-out of their HTTPS requests.
    "test_secrets_left_in_freed_memory.py",
    "test_stops_while_waiting_for_the_service.py",
    "test_free_under_a_running_call.py",
    "test_state_folder_links_of_another_user.py",
    "test_remove_script.py",
    "test_sign_in_page.py",
    "test_key_sources_that_cannot_ask.py",
    "test_hostile_service_answers.py",
    "test_refused_sign_ins.py",
    "test_service_scripts_keep_a_users_files.py",
)


def pytest_collection_modifyitems(items):
    for item in items:
        if item.get_closest_marker("timeout") is None:
            item.add_marker(pytest.mark.timeout(TEST_TIME_OUT_SECONDS, method="thread"))
    # A stable sort: every other file keeps its place, and each file its tests' order.
    rank = {name: place for place, name in enumerate(FILES_STARTED_FIRST)}
    items.sort(key=lambda item: rank.get(item.path.name, len(rank)))


def pytest_sessionfinish(session):
    """A run fails when it leaves a private key or a driver copy in pytest's temporary folders, all of whose
    keys and copies are a test's or a fixture's to remove: with several workers, the one process that outlives
    them all looks at every worker's folder."""
    if hasattr(session.config, "workerinput"):
        return
    factory = getattr(session.config, "_tmp_path_factory", None)
    if factory is None:
        return
    base = factory.getbasetemp()
    left = keys_and_driver_copies(base, driver_library())
    if left:
        reporter = session.config.pluginmanager.get_plugin("terminalreporter")
        if reporter is not None:
            reporter.write_sep("=", f"the run left {len(left)} private keys or driver copies in {base}", red=True)
            for path in left:
                reporter.write_line(f"  {path.relative_to(base)}")
        if session.exitstatus == pytest.ExitCode.OK:
            session.exitstatus = pytest.ExitCode.TESTS_FAILED


# The test files that run scripts/remove.sh, which stops the services of the default folders and deletes those
# folders.
FILES_THAT_RUN_REMOVE = {"test_remove_script.py"}


@pytest.fixture(scope="module", autouse=True)
def _the_users_own_service_stays(request, tmp_path_factory):
    """A user who runs the tests while their own local service runs in the default folder (as
    scripts/local-service-connection.sh leaves it) keeps it running, with every file of its folder: the tests
    that run the project's scripts give them folders of their own. While such a file's tests run, this
    process's home, temporary and runtime folders are a stand-in user's, with a real service started in its
    default folder, so a test that hands a script this process's folders stops or changes that service."""
    if request.path.name not in FILES_THAT_RUN_REMOVE:
        yield
        return
    user = private_folders(tmp_path_factory.mktemp("user"))
    service_user = {key: value for key, value in user.items() if key != "LD_PRELOAD"}
    started = subprocess.run(["bash", str(SERVICE_DIR / "start.sh")], capture_output=True, text=True, timeout=180,
                             env=service_user)
    assert started.returncode == 0, started.stderr
    state = Path(user["XDG_RUNTIME_DIR"]) / f"lumara-service-{os.getuid()}"
    assert f"state={state}" in started.stdout.splitlines()
    from test_remove_script import service_pid  # the reader of start.sh's record, beside the tests of that record
    pid = service_pid(state)
    (state / "report.txt").write_text("the user's own report\n")
    before = sorted(path.name for path in state.iterdir())
    try:
        with pytest.MonkeyPatch.context() as as_the_user:
            for name in ("HOME", "TMPDIR", "XDG_RUNTIME_DIR"):
                as_the_user.setenv(name, user[name])
            yield
        assert alive(pid), f"the tests of {request.path.name} stopped the user's own service"
        assert sorted(path.name for path in state.iterdir()) == before, \
            f"the tests of {request.path.name} changed the user's service folder"
    finally:
        subprocess.run(["bash", str(SERVICE_DIR / "stop.sh")], capture_output=True, timeout=60, env=service_user)
        remove_keys_and_driver_copies(state, driver_library())


@pytest.fixture
def script_environment(tmp_path) -> dict:
    """The environment for the scripts that start, stop or remove the local service: folders of the test's own
    (see private_folders), without the sanitizer runtimes preloaded for the driver (Node.js and the shell's
    tools have no use for them)."""
    environment = private_folders(tmp_path / "script-user")
    environment.pop("LD_PRELOAD", None)
    return environment


def _ini_text(sections: dict) -> str:
    lines = []
    for name, values in sections.items():
        lines.append(f"[{name}]")
        lines.extend(f"{key}={value}" for key, value in values.items())
        lines.append("")
    return "\n".join(lines)


class OdbcSandbox:
    """A private unixODBC configuration: odbcinst.ini with the driver (and its driver-wide values),
    odbc.ini with data sources, and a home folder, all under one temporary folder."""

    def __init__(self, root: Path):
        self.root = root
        self.home = root / "home"
        self.home.mkdir(exist_ok=True)
        self.driver_values: dict = {}
        self.data_sources: dict = {}
        # The launcher of every call that names none (see login_host_launcher).
        self.launcher: tuple = ()
        self.write()

    def set_driver_values(self, **values) -> None:
        """Driver-wide values in the driver's own section, e.g. LogLevel="6", LogPath=str(folder)."""
        self.driver_values.update({key: str(value) for key, value in values.items()})
        self.write()

    def add_data_source(self, name: str, **values) -> None:
        self.data_sources[name] = {"Driver": DRIVER_NAME, **{k: str(v) for k, v in values.items()}}
        self.write()

    def write(self) -> None:
        library = driver_library()
        driver_section = {"Description": DRIVER_NAME, "Driver": str(library), **self.driver_values}
        scripted_section = {**driver_section, "Description": SCRIPTED_DRIVER_NAME,
                            "Driver": str(scripted_driver_library())}
        (self.root / "odbcinst.ini").write_text(
            _ini_text({DRIVER_NAME: driver_section, SCRIPTED_DRIVER_NAME: scripted_section}))
        (self.root / "odbc.ini").write_text(_ini_text(self.data_sources))

    def environ(self) -> dict:
        env = private_folders(self.root)
        env.update(
            ODBCSYSINI=str(self.root),
            ODBCINSTINI="odbcinst.ini",
            ODBCINI=str(self.root / "odbc.ini"),
        )
        return env

    def call(self, module_file: str, function: str, *args, launcher: tuple | None = None):
        """Runs `function(*args)` from the given test module in a child interpreter set up for this
        sandbox and returns its JSON-encoded result. A failure in the child fails the test with its output.
        A launcher (a command that ends by running its arguments) wraps the interpreter; without one, the
        sandbox's own."""
        launcher = self.launcher if launcher is None else launcher
        script = (
            "import importlib.util, json, sys\n"
            f"sys.path.insert(0, {str(E2E_DIR)!r})\n"
            f"location = importlib.util.spec_from_file_location('odbc_work', {str(module_file)!r})\n"
            "module = importlib.util.module_from_spec(location)\n"
            "location.loader.exec_module(module)\n"
            f"result = getattr(module, {function!r})(*json.loads(sys.argv[1]))\n"
            "print('\\n__RESULT__' + json.dumps(result))\n"
        )
        arguments = json.dumps(list(args))
        completed = None if launcher else _FORKED_CHILDREN.run(script, arguments, self.environ(), timeout=120)
        if completed is None:
            completed = subprocess.run([*launcher, PYTHON, "-c", script, arguments], env=self.environ(),
                                       capture_output=True, text=True, timeout=120)
        if completed.returncode != 0 or "__RESULT__" not in completed.stdout:
            pytest.fail(
                f"{function} failed in the child (exit {completed.returncode}):\n"
                f"stdout:\n{completed.stdout}\nstderr:\n{completed.stderr}"
            )
        return json.loads(completed.stdout.rsplit("__RESULT__", 1)[1])


# The children of OdbcSandbox.call without a launcher, forked from an interpreter that has made the imports
# every child makes (forked_children.py).
_FORKED_CHILDREN = ForkedChildren(PYTHON)


@pytest.fixture
def odbc_sandbox(tmp_path) -> OdbcSandbox:
    """The driver registered as "Velarin Lumara ODBC Driver" in a fresh, private unixODBC set-up."""
    if not driver_library().exists():
        pytest.fail(f"driver library not built: {driver_library()}")
    return OdbcSandbox(tmp_path)


@pytest.fixture(scope="session")
def helper_programs(tmp_path_factory) -> HelperPrograms:
    """The tests' C and C++ helper programs, each built once in this test process (helper_programs.py)."""
    return HelperPrograms(tmp_path_factory.mktemp("helper-programs"))


# Why this system refuses the login host's launcher, for each set of host names it was asked for (None where it
# does not): a property of the system, found once in a test process instead of by a run of the launcher in
# every test that uses it.
_LOGIN_HOST_REFUSALS: dict = {}


def login_host_launcher(port: int, *hosts: str) -> tuple:
    """The launcher that reaches the local service on `port` under the driver's fixed sign-in host names (the
    Azure AD login host, and `hosts`): scripts/with-local-login-host.py. Skips the test where this system
    refuses its private mount namespace or port 443 (it needs root)."""
    launcher = (PYTHON, str(REPO_ROOT / "scripts" / "with-local-login-host.py"),
                *[word for host in hosts for word in ("--host", host)], str(port))
    if hosts not in _LOGIN_HOST_REFUSALS:
        probe = subprocess.run([*launcher, "getent", "hosts", "login.microsoftonline.com", *hosts],
                               capture_output=True, text=True, timeout=30)
        _LOGIN_HOST_REFUSALS[hosts] = None if probe.returncode == 0 else probe.stderr.strip()
    if _LOGIN_HOST_REFUSALS[hosts] is not None:
        pytest.skip(f"no private /etc/hosts for the sign-in host names here: {_LOGIN_HOST_REFUSALS[hosts]}")
    return launcher


class LocalService:
    """The local Lumara service (tests/service) started for this test session: where it listens, the CA
    that signed its certificate, and its unsigned control requests (see tests/service/src/server.mjs)."""

    def __init__(self, port: int, ca_file: str):
        self.port = port
        self.ca_file = ca_file
        self.url = f"https://127.0.0.1:{port}"
        self.access_key = SERVICE_ACCESS_KEY
        self.secret_key = SERVICE_SECRET_KEY
        self.region = SERVICE_REGION
        self._tls = ssl.create_default_context(cafile=ca_file)

    def request(self, method: str, path: str, body: bytes = b"", headers: dict | None = None):
        """One HTTPS exchange with the service: (status, headers, body bytes)."""
        connection = http.client.HTTPSConnection("127.0.0.1", self.port, context=self._tls, timeout=30)
        try:
            connection.request(method, path, body=body, headers=headers or {})
            response = connection.getresponse()
            return response.status, dict(response.getheaders()), response.read()
        finally:
            connection.close()

    def control(self, method: str, path: str, document=None):
        """A control request under /__control/; returns the decoded JSON answer, fails on a non-200."""
        body = b"" if document is None else json.dumps(document).encode()
        status, _, answer = self.request(method, "/__control/" + path, body, {"content-type": "application/json"})
        if status != 200:
            raise AssertionError(f"control {path} answered {status}: {answer!r}")
        return json.loads(answer or b"{}")

    def register_keys(self, access_key: str, secret_key: str, session_token: str | None = None) -> None:
        document = {"accessKeyId": access_key, "secretKey": secret_key}
        if session_token:
            document["sessionToken"] = session_token
        self.control("POST", "credentials", document)

    def add_faults(self, *faults: dict) -> None:
        self.control("POST", "faults", {"faults": list(faults)})

    def requests(self) -> list:
        return self.control("GET", "requests")["requests"]

    def reset(self) -> None:
        """Back to the session's start: the session keys registered again, every switch and record gone."""
        self.control("POST", "reset")
        self.register_keys(self.access_key, self.secret_key)

    def signed_request(self, method: str, path: str, query: str = "", body: bytes = b"", headers: dict | None = None,
                       *, service: str = "lumara", secret_key: str | None = None):
        """A request signed with the session keys (or another secret) for `service`; the query string is sent
        as given. Returns (status, headers, body bytes)."""
        all_headers = {"host": f"127.0.0.1:{self.port}", **(headers or {})}
        signed = sign(method, path, query, all_headers, body, access_key=self.access_key,
                      secret_key=secret_key or self.secret_key, region=self.region, service=service)
        return self.request(method, path + ("?" + query if query else ""), body, signed)

    def call(self, operation: str, payload: dict):
        """One JSON 1.1 operation of the query service: (status, decoded JSON answer)."""
        status, _, answer = self.signed_request(
            "POST", "/", body=json.dumps(payload).encode(),
            headers={"content-type": "application/x-vlr-json-1.1", "x-vlr-target": "VelarinLumara." + operation,
                     "x-vlr-api-version": "2017-05-18"})
        return status, json.loads(answer or b"{}")

    def trust_bundle(self, folder: Path, *peer_ca_files: str) -> Path:
        """`folder`/trusted.pem, trusting this service and the peers whose CAs are given: for a TrustedCerts
        setting when a connection meets both."""
        bundle = folder / "trusted.pem"
        bundle.write_text("".join(Path(ca_file).read_text() for ca_file in (self.ca_file, *peer_ca_files)))
        return bundle

    def connection_values(self) -> dict:
        """The connection-string values that reach this service with the session's static keys."""
        return {
            "EndpointOverride": self.url,
            "TrustedCerts": self.ca_file,
            "ZuroRegion": self.region,
            "UID": self.access_key,
            "PWD": self.secret_key,
        }


@pytest.fixture(scope="session")
def local_service(tmp_path_factory) -> LocalService:
    """The local Lumara service, started once per test session with the session keys registered."""
    state_dir = tmp_path_factory.mktemp("local-service")
    env_file = state_dir / "service.env"
    # The sanitizer runtimes preloaded for the driver have no business in the service's Node.js process.
    environment = private_folders(tmp_path_factory.mktemp("local-service-user"),
                                  {key: value for key, value in os.environ.items() if key != "LD_PRELOAD"})
    started = subprocess.run(
        ["bash", str(SERVICE_DIR / "start.sh"), "--state-dir", str(state_dir), "--env-file", str(env_file)],
        capture_output=True, text=True, timeout=180, env=environment,
    )
    if started.returncode != 0:
        pytest.fail(f"the local service did not start:\n{started.stdout}\n{started.stderr}")
    lines = dict(line.split("=", 1) for line in started.stdout.splitlines() if "=" in line)
    service = LocalService(int(lines["port"]), lines["ca"])
    try:
        service.register_keys(service.access_key, service.secret_key)
        # Made now, before the first test: the tests' queries have time-outs, and the first one would wait for it.
        service.control("POST", "sample-data")
        yield service
    finally:
        subprocess.run(["bash", str(SERVICE_DIR / "stop.sh"), "--env-file", str(env_file)], timeout=30, check=False,
                       env=environment)
        remove_keys_and_driver_copies(state_dir, driver_library())


@pytest.fixture
def service(local_service) -> LocalService:
    """The session's local service, reset before and after the test: no fault, hold or option a test set reaches
    the next. A file whose tests need more of it defines its own."""
    local_service.reset()
    yield local_service
    local_service.reset()
