"""Checks an asymmetric (SigV4a) request signature on its own, with the `cryptography` package.

  verify_sigv4a.py REQUEST_JSON_FILE

The file holds {"method", "path", "query", "headers": [[name, value], ...] (as sent, signing headers
included), "body", "accessKeyId", "secretAccessKey", "service", "authorization"}. The canonical request,
string to sign and key are rebuilt here from those parts; prints "verified" or the reason it is not.
"""
import hashlib
import hmac
import json
import sys
import urllib.parse

from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec

P256_ORDER = 0xFFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551


def private_key(access_key_id, secret):
    material = ("ZURO4A" + secret).encode()
    for counter in range(1, 255):
        fixed = (b"\x00\x00\x00\x01" + b"ZURO4-ECDSA-P256-SHA256" + b"\x00" + access_key_id.encode()
                 + bytes([counter]) + b"\x00\x00\x01\x00")
        k0 = int.from_bytes(hmac.new(material, fixed, hashlib.sha256).digest(), "big")
        if k0 <= P256_ORDER - 2:
            return ec.derive_private_key(k0 + 1, ec.SECP256R1())
    raise ValueError("no key")


def encode(text):
    return urllib.parse.quote(text, safe="-._~")


def main():
    with open(sys.argv[1], encoding="utf-8") as source:
        request = json.load(source)
    auth = request["authorization"]
    algorithm, rest = auth.split(" ", 1)
    fields = dict(part.strip().split("=", 1) for part in rest.split(","))
    signed = fields["SignedHeaders"].split(";")
    credential = fields["Credential"].split("/")
    scope = "/".join(credential[1:])
    headers = {}
    for name, value in request["headers"]:
        headers.setdefault(name.lower(), []).append(" ".join(value.split()))
    canonical_headers = "".join(f"{name}:{','.join(headers[name])}\n" for name in signed)
    pairs = [tuple(p.split("=", 1)) if "=" in p else (p, "") for p in request["query"].split("&") if p]
    pairs = sorted((encode(urllib.parse.unquote(n)), encode(urllib.parse.unquote(v))) for n, v in pairs)
    canonical_query = "&".join(f"{n}={v}" for n, v in pairs)
    path = urllib.parse.quote(request["path"], safe="/-._~")
    payload_hash = hashlib.sha256(request["body"].encode()).hexdigest()
    canonical = "\n".join([request["method"], path, canonical_query, canonical_headers, ";".join(signed),
                           payload_hash])
    date = headers["x-vlr-date"][0]
    string_to_sign = "\n".join([algorithm, date, scope, hashlib.sha256(canonical.encode()).hexdigest()])
    if algorithm != "ZURO4-ECDSA-P256-SHA256":
        print("unexpected algorithm " + algorithm)
        return
    if scope != f"{date[:8]}/{request['service']}/zuro4_request":
        print("unexpected scope " + scope)
        return
    key = private_key(credential[0], request["secretAccessKey"]).public_key()
    try:
        key.verify(bytes.fromhex(fields["Signature"]), string_to_sign.encode(), ec.ECDSA(hashes.SHA256()))
        print("verified")
    except InvalidSignature:
        print("signature does not verify")


if __name__ == "__main__":
    main()
