"""Checks a chunk, event or trailing-headers signature on its own, rebuilt from its parts.

  verify_streaming.py SIGNATURE_JSON_FILE

The file holds a list of signatures, each {"algorithm" ("hmac" or "ecdsa"), "type" ("chunk", "event" or "trailer"), "dateMillis",
"region", "service", "accessKeyId", "secretAccessKey", "previous" (as sent, padding included), "payload",
"headers": [[name, value], ...], "signature" (as sent)}. Prints one line per signature: "verified" or the
reason it is not.
"""
import datetime
import hashlib
import hmac
import json
import os
import sys

from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from verify_sigv4a import private_key  # noqa: E402


def sha256_hex(data):
    return hashlib.sha256(data).hexdigest()


def verdict(signed):
    when = datetime.datetime.fromtimestamp(signed["dateMillis"] / 1000, datetime.timezone.utc)
    date = when.strftime("%Y%m%dT%H%M%SZ")
    ecdsa = signed["algorithm"] == "ecdsa"
    scope_parts = [date[:8]] + ([] if ecdsa else [signed["region"]]) + [signed["service"], "zuro4_request"]
    scope = "/".join(scope_parts)
    kind = signed["type"]
    name = ("ZURO4-ECDSA-P256-SHA256" if ecdsa else "ZURO4-HMAC-SHA256") + (
        "-TRAILER" if kind == "trailer" else "-PAYLOAD")
    previous = signed["previous"].strip("*")
    if kind == "trailer":
        lines = {}
        for header, value in signed["headers"]:
            lines.setdefault(header.lower(), []).append(" ".join(value.split()))
        block = "".join(f"{header}:{','.join(lines[header])}\n" for header in sorted(lines))
        payload = f"{previous}\n{sha256_hex(block.encode())}"
    else:
        if kind == "chunk":
            middle = sha256_hex(b"")
        else:
            middle = sha256_hex(bytes([5]) + b":date" + bytes([8]) + signed["dateMillis"].to_bytes(8, "big"))
        payload = f"{previous}\n{middle}\n{sha256_hex(signed['payload'].encode())}"
    string_to_sign = f"{name}\n{date}\n{scope}\n{payload}"
    signature = signed["signature"]
    if ecdsa:
        if len(signature) < 144 and kind != "event":
            return "unpadded signature " + signature
        key = private_key(signed["accessKeyId"], signed["secretAccessKey"]).public_key()
        try:
            key.verify(bytes.fromhex(signature.rstrip("*")), string_to_sign.encode(), ec.ECDSA(hashes.SHA256()))
            return "verified"
        except InvalidSignature:
            return "signature does not verify"
    key = ("ZURO4" + signed["secretAccessKey"]).encode()
    for part in scope_parts:
        key = hmac.new(key, part.encode(), hashlib.sha256).digest()
    expected = hmac.new(key, string_to_sign.encode(), hashlib.sha256).hexdigest()
    return "verified" if expected == signature else "expected " + expected


def main():
    with open(sys.argv[1], encoding="utf-8") as source:
        for signed in json.load(source):
            print(verdict(signed))


if __name__ == "__main__":
    main()
