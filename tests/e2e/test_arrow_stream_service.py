"""The local service's Arrow result stream, driven over HTTPS with signed requests: the whole stream, the
rest of it from a byte offset (206 and Content-Range), a body cut short by the core's fault switch, and the
module's choice of compression and batch size. The driver's own reading of these streams is tested in its
unit tests; these check the service side of the protocol."""

import http.client
import struct
import time

import pytest

STREAM_MEDIA_TYPE = "application/vnd.apache.arrow.stream"
END_OF_STREAM = b"\xff\xff\xff\xff\x00\x00\x00\x00"


def run(service, sql):
    status, answer = service.call("StartQueryExecution", {"QueryString": sql})
    assert status == 200, answer
    execution_id = answer["QueryExecutionId"]
    deadline = time.monotonic() + 30
    while True:
        status, answer = service.call("GetQueryExecution", {"QueryExecutionId": execution_id})
        state = answer["QueryExecution"]["Status"]["State"]
        if state == "SUCCEEDED":
            return execution_id
        assert state in ("QUEUED", "RUNNING") and time.monotonic() < deadline, answer
        time.sleep(0.02)


def result_stream(service, execution_id, range_header=None):
    headers = {"range": range_header} if range_header else {}
    return service.signed_request("GET", f"/query-executions/{execution_id}/result-stream", headers=headers)


def test_whole_stream_and_ranged_rest(service):
    execution_id = run(service, "SELECT id, name FROM people ORDER BY id")
    status, headers, body = result_stream(service, execution_id)
    assert status == 200
    assert headers["content-type"] == STREAM_MEDIA_TYPE
    assert headers["accept-ranges"] == "bytes"
    # The schema message is framed with the continuation token; the stream ends with the marker.
    continuation, metadata_length = struct.unpack_from("<Ii", body, 0)
    assert continuation == 0xFFFFFFFF and 0 < metadata_length < len(body)
    assert body.endswith(END_OF_STREAM)

    status, headers, rest = result_stream(service, execution_id, "bytes=100-")
    assert status == 206
    assert headers["content-range"] == f"bytes 100-{len(body) - 1}/{len(body)}"
    assert rest == body[100:]

    status, _, _ = result_stream(service, execution_id, f"bytes={len(body)}-")
    assert status == 416


def test_cut_body_and_options(service):
    execution_id = run(service, "SELECT id, name FROM people ORDER BY id")
    _, _, whole = result_stream(service, execution_id)
    service.add_faults({"module": "arrow-stream", "cutAfterBytes": 64})
    with pytest.raises(http.client.IncompleteRead) as cut:
        result_stream(service, execution_id)
    assert len(cut.value.partial) == 64
    service.control("POST", "arrow-stream/options", {"zstd": True, "batchRows": 1})
    _, _, compressed = result_stream(service, execution_id)
    assert compressed.endswith(END_OF_STREAM) and compressed != whole


def test_unknown_execution_is_refused(service):
    status, _, body = result_stream(service, "no-such-execution")
    assert status == 400, body
