"""A connect leaves no copy of its password or secret key in freed memory: no heap block given back to the
allocator (freed, or left behind by a realloc) while the connect runs, until its connection and environment
are freed, holds the secret in any form the driver, the libraries it calls or the log masking make of it (as
typed, percent- or form-encoded, hex, base64 at every offset, in UTF-8, UTF-16 or UTF-32, every spelling the
masking makes to look for it, or a run of eight of its characters: src/lib/testing/freed_heap_watch.h). Otherwise a core dump, or whichever code is handed the
block next, reads it. Each sign-in that sends a secret over the wire (static keys signing the requests, ADFS
posting its form, Okta posting its JSON) is watched through every connect function, narrow and wide, at the
quiet and the most verbose log level.

The child that connects loads the watch (liblumara_freed_heap_watch.so, beside the driver) and calls the
driver manager through ctypes, its texts made before the watch starts. Blocks count when they were allocated
under a call into the driver: the driver manager's own copies of the texts it was handed are its own, and so
are the interpreter's."""

import os

import pytest

from conftest import driver_library
from test_identity_provider_flows import okta_values, saml_values
from test_service_connect import connection_string, service_values

THIS_FILE = __file__
# Every sign its encoders write differently: a blank, '~', '/', '+', '=', '>' and '?'; long enough to have a
# block of its own wherever a text holds it.
SECRET = "fr~ed heap/pw+96=k>?"
ACCESS_KEY = "AKIDFREEDHEAPWATCH"
IDP_USER = "freed-heap-user@example.com"


def watch_library() -> str:
    return str(driver_library().with_name("liblumara_freed_heap_watch.so"))


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def watched_connect(library, secret, function, texts):
    """Connects with `function` ("SQLDriverConnect", "SQLBrowseConnect" or "SQLConnect", "W" for the wide
    form) given `texts` (the connection string, or the data source, user and password), then disconnects and
    frees the connection and its environment, all while the watch looks for `secret`. Answers the connect's
    return code and first diagnostic, and what the watch saw: the count of blocks, then each block as [size,
    form, the masking's own, frames]."""
    import ctypes
    from ctypes import byref, c_int16

    from odbc_ctypes import SQL_HANDLE_DBC, SQL_HANDLE_ENV, SQL_NTS, Odbc, connect_function

    watch = ctypes.CDLL(library)
    watch.lumara_freed_heap_watch_start.argtypes = [ctypes.c_char_p]
    watch.lumara_freed_heap_watch_stop.argtypes = [ctypes.c_char_p, ctypes.c_size_t]
    watch.lumara_freed_heap_watch_stop.restype = ctypes.c_long
    odbc = Odbc()
    call = connect_function(odbc.lib, function)
    wide = function.endswith("W")
    buffers = [ctypes.create_string_buffer(text.encode("utf-16-le" if wide else "utf-8") + b"\0\0") for text in texts]
    out = ctypes.create_string_buffer(8192)
    out_length = c_int16(0)
    report = ctypes.create_string_buffer(1 << 20)
    env = odbc.environment()
    dbc = odbc.alloc(SQL_HANDLE_DBC, env)

    if watch.lumara_freed_heap_watch_start(secret.encode()) == 0:
        return None
    if function.startswith("SQLConnect"):
        rc = call(dbc, buffers[0], SQL_NTS, buffers[1], SQL_NTS, buffers[2], SQL_NTS)
    elif function.startswith("SQLDriverConnect"):
        rc = call(dbc, None, buffers[0], SQL_NTS, out, 4096, byref(out_length), 0)
    else:
        rc = call(dbc, buffers[0], SQL_NTS, out, 4096, byref(out_length))
    record = odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)
    odbc.lib.SQLDisconnect(dbc)
    odbc.lib.SQLFreeHandle(SQL_HANDLE_DBC, dbc)
    odbc.lib.SQLFreeHandle(SQL_HANDLE_ENV, env)
    watch.lumara_freed_heap_watch_stop(report, len(report))

    count, *lines = report.value.decode(errors="replace").splitlines()
    blocks = []
    for line in lines:
        size, form, masking, *frames = line.split("\t")
        blocks.append([int(size), form, masking == "1", frames])
    return [rc, record[1], record[3], int(count), blocks]


# ---- the sign-ins -------------------------------------------------------------------------------------------

def static_keys(local_service) -> dict:
    local_service.register_keys(ACCESS_KEY, SECRET)
    return service_values(local_service, UID=ACCESS_KEY, PWD=SECRET)


def adfs(local_service) -> dict:
    local_service.control("POST", "identity_forms/configure", {"users": {IDP_USER: SECRET}})
    return saml_values(local_service, AuthenticationType="ADFS", UID=IDP_USER, PWD=SECRET, idp_host="127.0.0.1",
                       idp_port=str(local_service.port))


def okta(local_service) -> dict:
    local_service.control("POST", "identity_okta/configure",
                          {"users": {IDP_USER: {"password": SECRET, "status": "SUCCESS"}}})
    return {**okta_values(local_service, IDP_USER), "PWD": SECRET}


SIGN_INS = {"static keys": static_keys, "ADFS": adfs, "Okta": okta}
FUNCTIONS = ["SQLDriverConnect", "SQLDriverConnectW", "SQLBrowseConnect", "SQLBrowseConnectW", "SQLConnect",
             "SQLConnectW"]


def described(blocks) -> str:
    return "\n".join(f"{size} bytes holding the secret {form}{' (the masking’s own)' if masking else ''}, "
                     "allocated at:\n    " + "\n    ".join(frames) for size, form, masking, frames in blocks)


@pytest.mark.parametrize("log_level", ["0", "6"])
@pytest.mark.parametrize("function", FUNCTIONS)
@pytest.mark.parametrize("sign_in", SIGN_INS)
def test_a_connect_leaves_no_form_of_its_secret_in_freed_memory(odbc_sandbox, local_service, tmp_path, sign_in,
                                                                 function, log_level):
    local_service.reset()
    values = SIGN_INS[sign_in](local_service)
    folder = tmp_path / "driver-log"
    folder.mkdir()
    odbc_sandbox.set_driver_values(LogLevel=log_level, LogPath=str(folder))
    if function.startswith("SQLConnect"):
        odbc_sandbox.add_data_source("Watched", **{key: value for key, value in values.items()
                                                   if key not in ("UID", "PWD")})
        texts = ["Watched", values["UID"], values["PWD"]]
    else:
        texts = [connection_string(values)]
    # Allocation stacks unwound through the libraries built without frame pointers (libcurl, OpenSSL, the
    # driver manager) too: a block they allocate under the driver then shows the driver's frames. That unwinding
    # is slow, and decoding the system's trust store (some 140 certificates, read once a process, on the first
    # sign-in page's request) made nine in ten of the connect's allocations, costing some five CPU-seconds a
    # case: the store here is the local service's CA alone, as the system's. Certificates hold no secret; the
    # sign-in's own requests, TLS sessions and texts are the same.
    unwinding = ("/usr/bin/env", f"ASAN_OPTIONS={os.environ.get('ASAN_OPTIONS', '')}:fast_unwind_on_malloc=0",
                 f"SSL_CERT_FILE={local_service.ca_file}")
    seen = odbc_sandbox.call(THIS_FILE, "watched_connect", watch_library(), SECRET, function, texts,
                             launcher=unwinding)
    if seen is None:
        pytest.skip("the allocator reports no releases without AddressSanitizer")
    rc, state, message, count, blocks = seen
    assert rc in (0, 1), (state, message)

    under_the_driver = [block for block in blocks if any(f" in {driver_library()}" in frame for frame in block[3])]
    assert count <= len(blocks), f"{count} blocks, more than the watch keeps: {described(blocks)}"
    assert under_the_driver == [], f"freed blocks that still held the secret:\n{described(under_the_driver)}"

