"""A credentials cache that another user of the machine could write is no cache: the next connect signs in
afresh instead of signing with keys someone else put there, says so in the log, and leaves a new private
file behind."""

import json
import stat

import pytest
from conftest import SERVICE_ACCESS_KEY, SERVICE_SECRET_KEY
from test_identity_provider_flows import (assert_chain_held, connect_query, identity_requests, log_values,
                                          logged_text, okta_values)


@pytest.mark.parametrize("mode", [0o666, 0o620], ids=oct)
def test_an_okta_cache_others_could_write_is_ignored_and_replaced(odbc_sandbox, local_service, tmp_path, mode):
    local_service.reset()
    logs = log_values(odbc_sandbox, tmp_path)
    values = okta_values(local_service, "okta-user", okta_cache="1")
    assert connect_query(odbc_sandbox, values) == [1]
    [cache] = list(odbc_sandbox.home.rglob("*_odbc_okta*"))

    # Another user writes keys of their own into the file, which its mode lets them do.
    planted = json.loads(cache.read_text())
    planted.update(AccessKeyId=SERVICE_ACCESS_KEY, SecretAccessKey=SERVICE_SECRET_KEY, SessionToken="planted")
    cache.write_text(json.dumps(planted))
    cache.chmod(mode)

    local_service.reset()
    assert connect_query(odbc_sandbox, values) == [1]
    assert any(entry["path"].startswith("/home/") for entry in identity_requests(local_service, "identity_okta"))
    assert_chain_held(local_service)
    assert stat.S_IMODE(cache.stat().st_mode) == 0o600
    assert json.loads(cache.read_text())["AccessKeyId"] != SERVICE_ACCESS_KEY
    warnings = [line for line in logged_text(logs).splitlines() if "not private to this user" in line]
    assert warnings and all("WARN" in line for line in warnings), warnings
