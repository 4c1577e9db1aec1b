"""A TrustedCerts file replaced while the process runs: what the next connect trusts is what the file holds
then. The process keeps live connections and TLS sessions of connections already closed for the next connect
to take over; one checked against the file's former certificates must not carry a connect whose file now names
a CA that does not sign the service (a resumed TLS session would pass without the server's certificate being
checked again)."""

import os
import shutil
import subprocess

THIS_FILE = __file__


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def connect_replace_and_connect_again(text, trust_file, other_ca, held_text):
    """Connects, replaces the trust file by rename with `other_ca`, connects again: both connects' outcomes.
    A connection of `held_text` (another trust file) stays open meanwhile, as an application's environment
    does: without one, the driver manager frees the driver's environment at the first disconnect, and with it
    every connection and TLS session the next connect could take over."""
    import pyodbc
    from test_service_connect import pyodbc_connect

    held = pyodbc.connect(held_text, autocommit=True)
    first = pyodbc_connect(text)
    replacement = trust_file + ".new"
    shutil.copyfile(other_ca, replacement)
    os.replace(replacement, trust_file)
    second = pyodbc_connect(text)
    held.close()
    return [first, second]


# ---- tests --------------------------------------------------------------------------------------------------

def make_other_ca(folder) -> str:
    """A CA of its own that signed nothing the service shows; its key is never kept."""
    path = folder / "other-ca.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "/dev/null", "-out",
                    str(path), "-subj", "/CN=Another test CA", "-days", "1"], check=True, capture_output=True)
    return str(path)


def test_a_file_replaced_by_another_ca_refuses_the_next_connect_at_once(odbc_sandbox, local_service, tmp_path):
    trust_file = tmp_path / "trusted.pem"
    shutil.copyfile(local_service.ca_file, trust_file)
    values = {"DRIVER": "{Velarin Lumara ODBC Driver}", **local_service.connection_values(),
              "TrustedCerts": str(trust_file)}
    text = ";".join(f"{key}={value}" for key, value in values.items())
    held_text = ";".join(f"{key}={value}" for key, value in {**values, "TrustedCerts": local_service.ca_file}.items())

    first, second = odbc_sandbox.call(THIS_FILE, "connect_replace_and_connect_again", text, str(trust_file),
                                      make_other_ca(tmp_path), held_text)
    assert first is None
    assert second is not None, "the second connect was trusted by a CA no longer in the file"
    assert "is not trusted by the certificates in " + str(trust_file) in second[1], second
