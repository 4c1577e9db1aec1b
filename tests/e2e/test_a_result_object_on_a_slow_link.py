"""Object storage whose answers come a few bytes at a time, steadily but with their heads taking longer than
RequestTimeout (1 s), still gives every row of a result object: every byte of a head is progress for the result
object's reader, not only the body's. A head that stops coming fails as a stall all the same. Through pyodbc
against tests/e2e/trickling_answers.py in front of the local service's object storage."""

import pytest

import test_a_pause_between_fetches as pausing
from test_query_execution import connection_string
from trickling_answers import TricklingPeer

REQUEST_TIMEOUT_MS = 1000
ROWS = 3000
QUERY = f"SELECT id FROM million_rows WHERE id < {ROWS} ORDER BY id"

# The first two answers (the object's length, then its first block) trickle their head's first bytes, a byte at a
# time: steadily (1.5 s for 10 bytes, never 0.15 s without one), or a byte and then nothing for 1.5 s.
CASES = {
    "steady trickle": ({"count": 10, "piece": 1, "interval": 0.15}, None),
    "a byte, then a stall": ({"count": 2, "piece": 1, "interval": 1.5},
                             f"object storage sent nothing for {REQUEST_TIMEOUT_MS} ms (RequestTimeout), retries included"),
}


@pytest.mark.parametrize("case", CASES)
def test_a_result_object_whose_answers_trickle_reads_every_row_until_they_stall(odbc_sandbox, service, tmp_path,
                                                                                case):
    trickle, says = CASES[case]
    peer = TricklingPeer(tmp_path, (service.port, service.ca_file), trickled=2, **trickle)
    try:
        bundle = service.trust_bundle(tmp_path, peer.ca_file)
        settings = pausing.TRANSPORTS["result object"].format(url=peer.url) + \
            f";TrustedCerts={bundle};RequestTimeout={REQUEST_TIMEOUT_MS}"
        # No pause: every row is fetched at once.
        failure, ids = odbc_sandbox.call(pausing.THIS_FILE, "read_with_a_pause", connection_string(service, settings),
                                         QUERY, 0, 0)
    finally:
        peer.close()
    if says is None:
        assert failure is None, f"{failure} after {len(ids)} rows"
        assert ids == list(range(ROWS))
        # Read at the first answers, not at requests made again after they timed out.
        assert [method for method, _ in peer.requests] == ["HEAD", "GET"], peer.requests
    else:
        assert failure is not None and says in failure[1], failure
        assert ids == []
