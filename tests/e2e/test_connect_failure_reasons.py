"""A connect that cannot reach the service says where it went and why, through pyodbc, as a user meets it:
nothing listening, an unreadable or wrong TrustedCerts file, an expired certificate, a certificate for
another host name. Each fault is real: a closed port, a missing file, a local TLS server showing the
certificate in question."""

import base64
import datetime
import os
import socket
import textwrap
import ssl
import threading
from pathlib import Path

import pytest
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID

from conftest import DRIVER_MESSAGE_PREFIX, DRIVER_NAME

THIS_FILE = __file__
PREFIX = "Encountered network error when sending http request: "


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def pyodbc_connect_error(connection_string):
    import pyodbc

    try:
        pyodbc.connect(connection_string, autocommit=True, timeout=60).close()
        return None
    except pyodbc.Error as error:
        return list(error.args)


def connect_records(connection_string):
    """SQLDriverConnect's return code and every diagnostic record after it."""
    from odbc_ctypes import SQL_HANDLE_DBC, Odbc

    odbc = Odbc()
    env = odbc.environment()
    dbc = odbc.alloc(SQL_HANDLE_DBC, env)
    result = {"rc": odbc.driver_connect(dbc, connection_string), "records": []}
    number = 1
    while True:
        rc, state, _, message, _ = odbc.diag_rec(SQL_HANDLE_DBC, dbc, number)
        if rc != 0:
            break
        result["records"].append([state, message])
        number += 1
    odbc.lib.SQLDisconnect(dbc)
    odbc.lib.SQLFreeHandle(SQL_HANDLE_DBC, dbc)
    odbc.lib.SQLFreeHandle(1, env)
    return result


# ---- certificates and a TLS server that shows them ----------------------------------------------------------

def _name(common_name):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, common_name)])


def _write(folder: Path, stem: str, certificate, key) -> tuple:
    cert_file, key_file = folder / f"{stem}.pem", folder / f"{stem}.key"
    cert_file.write_bytes(certificate.public_bytes(serialization.Encoding.PEM))
    key_file.write_bytes(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                           serialization.NoEncryption()))
    return str(cert_file), str(key_file)


def make_certificates(folder: Path) -> dict:
    """A CA, and server certificates it signed: one expired, one for another host name."""
    now = datetime.datetime.now(datetime.timezone.utc)
    ca_key = ec.generate_private_key(ec.SECP256R1())
    ca = (x509.CertificateBuilder().subject_name(_name("Reasons Test CA")).issuer_name(_name("Reasons Test CA"))
          .public_key(ca_key.public_key()).serial_number(x509.random_serial_number())
          .not_valid_before(now - datetime.timedelta(days=30)).not_valid_after(now + datetime.timedelta(days=30))
          .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
          .sign(ca_key, hashes.SHA256()))
    files = {"ca": _write(folder, "ca", ca, ca_key)[0]}

    def leaf(stem, names, not_after):
        key = ec.generate_private_key(ec.SECP256R1())
        certificate = (x509.CertificateBuilder().subject_name(_name(stem)).issuer_name(ca.subject)
                       .public_key(key.public_key()).serial_number(x509.random_serial_number())
                       .not_valid_before(now - datetime.timedelta(days=20)).not_valid_after(not_after)
                       .add_extension(x509.SubjectAlternativeName(names), critical=False)
                       .sign(ca_key, hashes.SHA256()))
        files[stem] = _write(folder, stem, certificate, key)

    import ipaddress
    loopback = [x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]
    leaf("expired", loopback, now - datetime.timedelta(days=1))
    leaf("elsewhere", [x509.DNSName("elsewhere.example")], now + datetime.timedelta(days=20))
    return files


class TlsServer:
    """Accepts TLS connections on 127.0.0.1 with the given certificate until closed; the handshake is all
    that matters here, since the client refuses the certificate."""

    def __init__(self, cert_file: str, key_file: str):
        self._context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self._context.load_cert_chain(cert_file, key_file)
        self._socket = socket.create_server(("127.0.0.1", 0))
        self.port = self._socket.getsockname()[1]
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        while True:
            try:
                connection, _ = self._socket.accept()
            except OSError:
                return
            try:
                with self._context.wrap_socket(connection, server_side=True) as tls:
                    tls.recv(1)
            except (OSError, ssl.SSLError):
                pass
            finally:
                connection.close()

    def close(self):
        self._socket.close()


@pytest.fixture(scope="module")
def certificates(tmp_path_factory):
    folder = tmp_path_factory.mktemp("certificates")
    yield make_certificates(folder)
    for key in folder.glob("*.key"):
        key.unlink()


def connection_string(**values):
    settings = {"DRIVER": "{" + DRIVER_NAME + "}", "ZuroRegion": "us-east-1", "UID": "AKIDREASONS",
                "PWD": "reasons-secret", "RequestTimeout": "5000", **values}
    return ";".join(f"{key}={value}" for key, value in settings.items())


def closed_port() -> int:
    with socket.create_server(("127.0.0.1", 0)) as probe:
        return probe.getsockname()[1]


# ---- tests --------------------------------------------------------------------------------------------------

def test_local_faults_name_the_endpoint_and_the_reason(odbc_sandbox, local_service, tmp_path):
    port = closed_port()
    missing = tmp_path / "nope" / "ca.pem"
    cases = [
        ("nothing listens", {"EndpointOverride": f"https://127.0.0.1:{port}", "TrustedCerts": local_service.ca_file},
         f"connection refused by https://127.0.0.1:{port}"),
        ("TrustedCerts names no file", {"EndpointOverride": local_service.url, "TrustedCerts": str(missing)},
         f"trusted certificates file {missing} cannot be read"),
    ]
    for name, values, reason in cases:
        error = odbc_sandbox.call(THIS_FILE, "pyodbc_connect_error", connection_string(**values))
        assert error is not None, name
        assert error[0] == "08001", (name, error)
        assert PREFIX + reason in error[1], (name, error)


def test_certificate_faults_name_the_reason(odbc_sandbox, local_service, certificates):
    cases = [
        # The local service's certificate checked against a CA that never signed it.
        ("untrusted", None, {"EndpointOverride": local_service.url, "TrustedCerts": certificates["ca"]},
         f"certificate of 127.0.0.1 is not trusted by the certificates in {certificates['ca']}"),
        ("expired", "expired", {"TrustedCerts": certificates["ca"]}, "certificate of 127.0.0.1 has expired"),
        ("another host name", "elsewhere", {"TrustedCerts": certificates["ca"]},
         "host name does not match the certificate of https://127.0.0.1:"),
    ]
    for name, shown, values, reason in cases:
        server = TlsServer(*certificates[shown]) if shown else None
        try:
            if server:
                values = {**values, "EndpointOverride": f"https://127.0.0.1:{server.port}"}
            error = odbc_sandbox.call(THIS_FILE, "pyodbc_connect_error", connection_string(**values))
        finally:
            if server:
                server.close()
        assert error is not None and error[0] == "08001", (name, error)
        assert PREFIX + reason in error[1], (name, error)
        assert "Windows" not in error[1] and "WinHTTP" not in error[1], (name, error)
        # An untrusted certificate says which setting names the CA to trust; the other faults are not fixed there.
        assert ("; TrustedCerts names the CA file to trust" in error[1]) == (name == "untrusted"), (name, error)


def make_bundle(path: Path, count: int, middle: str = "") -> str:
    """A file of `count` authorities as a system's bundle holds them (comments between the blocks), with the
    certificates of the file `middle` halfway through."""
    now = datetime.datetime.now(datetime.timezone.utc)
    blocks = []
    for number in range(count):
        key = ec.generate_private_key(ec.SECP256R1())
        name = _name(f"Bundle Test Authority {number}")
        certificate = (x509.CertificateBuilder().subject_name(name).issuer_name(name)
                       .public_key(key.public_key()).serial_number(x509.random_serial_number())
                       .not_valid_before(now - datetime.timedelta(days=1))
                       .not_valid_after(now + datetime.timedelta(days=9))
                       .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
                       .sign(key, hashes.SHA256()))
        pem = certificate.public_bytes(serialization.Encoding.PEM).decode()
        blocks.append(f"# Bundle Test Authority {number}\n{pem}")
    if middle:
        blocks.insert(count // 2, Path(middle).read_text())
    path.write_text("".join(blocks))
    return str(path)


def test_a_bundle_of_many_authorities_trusts_the_one_that_issued_the_certificate(odbc_sandbox, local_service,
                                                                                   tmp_path):
    with_service_ca = make_bundle(tmp_path / "with.pem", 40, middle=local_service.ca_file)
    without = make_bundle(tmp_path / "without.pem", 40)
    assert odbc_sandbox.call(THIS_FILE, "pyodbc_connect_error",
                             connection_string(**{**local_service.connection_values(),
                                                  "TrustedCerts": with_service_ca})) is None
    error = odbc_sandbox.call(THIS_FILE, "pyodbc_connect_error",
                              connection_string(**{**local_service.connection_values(), "TrustedCerts": without}))
    assert error is not None and error[0] == "08001", error
    assert PREFIX + f"certificate of 127.0.0.1 is not trusted by the certificates in {without}" in error[1], error


def damaged_then(path: Path, good: str) -> str:
    """A file of one certificate whose version INTEGER is a BOOLEAN (its DER outline still whole), then `good`."""
    der = bytearray(x509.load_pem_x509_certificate(Path(make_bundle(path, 1)).read_bytes())
                    .public_bytes(serialization.Encoding.DER))
    version = der.find(b"\xa0\x03\x02\x01\x02")
    der[version + 2] = 0x01
    body = "\n".join(textwrap.wrap(base64.b64encode(bytes(der)).decode(), 64))
    path.write_text(f"-----BEGIN CERTIFICATE-----\n{body}\n-----END CERTIFICATE-----\n" + Path(good).read_text())
    return str(path)


def test_trusted_certs_that_cannot_be_trusted_are_refused_by_name(odbc_sandbox, local_service, tmp_path):
    """Nothing but the driver's own reading opens the file: a FIFO is refused at once instead of waiting for a
    writer, a file far past a bundle's size is refused before it is read, and a file OpenSSL refuses (curl
    --cacert says "error setting certificate file") is refused rather than taken for its other certificates."""
    fifo = tmp_path / "ca.fifo"
    os.mkfifo(fifo)
    huge = tmp_path / "huge.pem"
    with open(huge, "wb") as handle:
        handle.truncate(300 << 20)
    damaged = damaged_then(tmp_path / "damaged.pem", local_service.ca_file)
    cases = [
        ("a FIFO", str(fifo), "it is not a regular file"),
        ("300 MB", str(huge), "it is larger than 16777216 bytes"),
        ("a damaged certificate", damaged, "its certificate 1 does not decode"),
    ]
    for name, path, why in cases:
        values = {**local_service.connection_values(), "TrustedCerts": path}
        error = odbc_sandbox.call(THIS_FILE, "pyodbc_connect_error", connection_string(**values))
        assert error is not None and error[0] == "08001", (name, error)
        assert PREFIX + f"trusted certificates file {path} cannot be read ({why})" in error[1], (name, error)


def test_endpoints_another_reader_takes_for_the_service_are_refused_unsent(odbc_sandbox, local_service):
    """Each value names some other place than the local service as RFC 3986 reads it (a port past 65535, a host
    after user information, an escaped ':'), while a reader that cuts the port to 16 bits, ends the host at the
    first ':' or decodes the escape would reach the service with the signed requests."""
    port = local_service.port
    local_service.reset()
    for override in (f"https://127.0.0.1:{port + 65536}", f"https://127.0.0.1:{port + 131072}",
                     f"https://127.0.0.1:{port}@nothing.invalid", f"https://127.0.0.1%3A{port}",
                     f"https://127.0.0.1:{port}@lumara.us-east-1.zuroapis.com"):
        values = {**local_service.connection_values(), "EndpointOverride": override}
        error = odbc_sandbox.call(THIS_FILE, "pyodbc_connect_error", connection_string(**values))
        assert error is not None and error[0] == "HY000", (override, error)
        assert "EndpointOverride must be a valid https endpoint." in error[1], (override, error)
    assert local_service.requests() == []


def test_the_driver_log_names_the_reason_at_error(odbc_sandbox, tmp_path):
    logs = tmp_path / "logs"
    logs.mkdir()
    odbc_sandbox.set_driver_values(LogLevel="ERROR", LogPath=str(logs))
    port = closed_port()
    odbc_sandbox.call(THIS_FILE, "pyodbc_connect_error", connection_string(EndpointOverride=f"https://127.0.0.1:{port}"))
    text = "".join(path.read_text() for path in logs.glob("*.log"))
    assert f"connection refused by https://127.0.0.1:{port}" in text


def test_verify_ssl_off_warns_at_connect(odbc_sandbox, local_service):
    values = {**local_service.connection_values(), "VerifySSL": "0"}
    values.pop("TrustedCerts")
    result = odbc_sandbox.call(THIS_FILE, "connect_records", connection_string(**values))
    assert result["rc"] == 1
    assert any(state == "01000" and "VerifySSL" in message for state, message in result["records"])


def test_a_misspelled_key_is_named_with_01s00(odbc_sandbox, local_service):
    values = {**local_service.connection_values(), "Workgrup": "trino"}
    result = odbc_sandbox.call(THIS_FILE, "connect_records", connection_string(**values))
    assert result["rc"] == 1
    assert ["01S00", DRIVER_MESSAGE_PREFIX + "Invalid connection string attribute: Workgrup"] in result["records"]
