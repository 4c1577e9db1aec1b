"""Checks a DPoP proof on its own: its header's key is the given PEM key's public key, its ES256
signature verifies, and its payload names the method, URL and time.

  verify_dpop.py PEM_FILE URL IAT PROOF...

Prints one line per proof: its "jti" when it holds, else the reason it does not.
"""
import base64
import json
import sys

from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.asymmetric.utils import encode_dss_signature


def decode(part):
    return base64.urlsafe_b64decode(part + "=" * (-len(part) % 4))


def check(key, url, iat, proof):
    header_part, payload_part, signature_part = proof.split(".")
    header = json.loads(decode(header_part))
    payload = json.loads(decode(payload_part))
    numbers = key.public_key().public_numbers()
    if list(header) != ["jwk", "typ", "alg"] or header["typ"] != "dpop+jwt" or header["alg"] != "ES256":
        return "unexpected header " + json.dumps(header)
    jwk = header["jwk"]
    if (jwk["kty"], jwk["crv"]) != ("EC", "P-256") or int.from_bytes(decode(jwk["x"]), "big") != numbers.x \
            or int.from_bytes(decode(jwk["y"]), "big") != numbers.y:
        return "the header's key is not the token's key"
    if list(payload) != ["jti", "htm", "htu", "iat"] or payload["htm"] != "POST" or payload["htu"] != url \
            or payload["iat"] != iat or len(payload["jti"]) != 36:
        return "unexpected payload " + json.dumps(payload)
    raw = decode(signature_part)
    if len(raw) != 64:
        return "signature is not r||s"
    der = encode_dss_signature(int.from_bytes(raw[:32], "big"), int.from_bytes(raw[32:], "big"))
    try:
        key.public_key().verify(der, f"{header_part}.{payload_part}".encode(), ec.ECDSA(hashes.SHA256()))
    except InvalidSignature:
        return "signature does not verify"
    return payload["jti"]


def main():
    with open(sys.argv[1], "rb") as source:
        key = serialization.load_pem_private_key(source.read(), password=None)
    for proof in sys.argv[4:]:
        print(check(key, sys.argv[2], int(sys.argv[3]), proof))


if __name__ == "__main__":
    main()
