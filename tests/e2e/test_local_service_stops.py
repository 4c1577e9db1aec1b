"""The local service stops when told to, whatever it is running: tests/service/stop.sh ends a service that runs a
statement DuckDB would take hours over, escalates to SIGKILL for a process that ignores SIGTERM, and says what
it did; the service itself stops a running query that no client asks about any more (an isql ended with
Ctrl-C leaves its query behind). A port it cannot have is refused in a sentence."""

import socket
import subprocess
import time
from pathlib import Path

import pytest
from conftest import SERVICE_DIR, LocalService, alive

ENDLESS_QUERY = "SELECT count(*) FROM range(20000000000)"


def stop(environment, **where):
    arguments = [word for key, value in where.items() for word in (f"--{key.replace('_', '-')}", str(value))]
    return subprocess.run(["bash", str(SERVICE_DIR / "stop.sh"), *arguments], capture_output=True, text=True,
                          timeout=60, env=environment)


def execution_of(service, query_id: str) -> dict:
    """The execution as the service's control view shows it: looking there is not a client asking about it."""
    executions = service.control("GET", "query/executions")["QueryExecutions"]
    return next(execution for execution in executions if execution["QueryExecutionId"] == query_id)


def wait_for_state(service, query_id: str, states: set, seconds: float = 60) -> dict:
    deadline = time.monotonic() + seconds
    while (execution := execution_of(service, query_id))["Status"]["State"] not in states:
        assert time.monotonic() < deadline, execution
        time.sleep(0.05)
    return execution


def start_endless_query(service) -> str:
    status, answer = service.call("StartQueryExecution", {"QueryString": ENDLESS_QUERY, "WorkGroup": "primary"})
    assert status == 200, answer
    return answer["QueryExecutionId"]


def test_stop_ends_a_service_that_runs_a_long_query(tmp_path, script_environment):
    state = tmp_path / "service"
    started = subprocess.run(["bash", str(SERVICE_DIR / "start.sh"), "--state-dir", str(state)], capture_output=True,
                             text=True, timeout=180, env=script_environment)
    assert started.returncode == 0, started.stderr
    lines = dict(line.split("=", 1) for line in started.stdout.splitlines())
    pid = int(next(line for line in (state / "lumara-local-service" / "service.env").read_text().splitlines()
                   if line.startswith("pid="))[4:])
    try:
        service = LocalService(int(lines["port"]), lines["ca"])
        service.register_keys(service.access_key, service.secret_key)
        wait_for_state(service, start_endless_query(service), {"RUNNING"})

        stopped = stop(script_environment, state_dir=state)
        assert stopped.returncode == 0, stopped.stderr
        assert f"stopped the local service (pid {pid})" in stopped.stdout
        assert not alive(pid)
        assert not (state / "lumara-local-service" / "service.env").exists()
        again = stop(script_environment, state_dir=state)
        assert again.returncode == 0 and "no service recorded" in again.stderr, again
    finally:
        if alive(pid):
            subprocess.run(["kill", "-KILL", str(pid)], check=False)


def record_of(process: subprocess.Popen, state: Path) -> str:
    """start.sh's record of `process` as the service of the state folder `state`."""
    started = Path(f"/proc/{process.pid}/stat").read_text().rsplit(")", 1)[1].split()[19]
    tls = state / "lumara-local-service" / "tls"
    return subprocess.run(["bash", "-c", f'source {SERVICE_DIR / "state-folder.sh"} && print_service_record "$@"', "-",
                           "1", str(tls / "ca.pem"), str(state), str(process.pid), started],
                          capture_output=True, text=True, check=True).stdout


def test_stop_kills_a_service_that_ignores_sigterm(tmp_path, script_environment):
    # A stand-in of a service stuck where SIGTERM does not reach it: its command line names the service's.
    state = tmp_path / "state"
    stuck = subprocess.Popen(["bash", "-c", 'trap "" TERM; while :; do sleep 0.1; done', "src/server.mjs",
                              "--state-dir", str(state / "lumara-local-service" / "tls")], env=script_environment)
    try:
        env_file = tmp_path / "service.env"
        env_file.write_text(record_of(stuck, state))
        env_file.chmod(0o600)
        stopped = stop(script_environment, env_file=env_file)
        assert stopped.returncode == 0, stopped.stderr
        assert "did not end within 5 seconds of SIGTERM; sending SIGKILL" in stopped.stderr
        assert stuck.wait(timeout=10) == -9
        assert f"stopped the local service (pid {stuck.pid})" in stopped.stdout
    finally:
        stuck.kill()
        stuck.wait()


def test_the_service_stops_a_query_that_no_client_asks_about(local_service):
    local_service.reset()
    local_service.control("POST", "query/timing", {"abandonedAfterMs": 300})
    try:
        query_id = start_endless_query(local_service)
        execution = wait_for_state(local_service, query_id, {"CANCELLED", "FAILED", "SUCCEEDED"})
        assert execution["Status"]["State"] == "CANCELLED", execution
        assert "no client asked about it for 0.3 seconds" in execution["Status"]["StateChangeReason"], execution
    finally:
        local_service.reset()


@pytest.mark.parametrize("word", ["--env-file", "--state-dir"])
def test_stop_refuses_an_option_without_its_value(word, script_environment):
    refused = subprocess.run(["bash", str(SERVICE_DIR / "stop.sh"), word], capture_output=True, text=True, timeout=30,
                             env=script_environment)
    assert refused.returncode == 2 and f"{word} takes a value" in refused.stderr, refused


@pytest.mark.parametrize("port", ["busy", "70000", "eighty"])
def test_a_port_the_service_cannot_have_is_a_sentence(tmp_path, port, script_environment):
    with socket.socket() as taken:
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        word = str(taken.getsockname()[1]) if port == "busy" else port
        started = subprocess.run(["bash", str(SERVICE_DIR / "start.sh"), "--state-dir", str(tmp_path), "--port", word],
                                 capture_output=True, text=True, timeout=180, env=script_environment)
    assert started.returncode != 0
    expected = "is in use by another program" if port == "busy" else "the port is a number from 0 to 65535"
    assert expected in started.stderr
    assert "node:" not in started.stderr and "    at " not in started.stderr, started.stderr
