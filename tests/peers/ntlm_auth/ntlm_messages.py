"""NTLM messages (negotiate, challenge, authenticate) and the NTLMv2 proof, for the NTLM test doubles: the
challenging server (../ntlm_peer.py) and the stand-in ntlm_auth helper beside this file.

The helper answers with a user's cached NT hash, as winbind does; without MD4 in this Python, the doubles
share a fixed hash in its place (CACHED_NT_HASH). The server checks the NTLMv2 proof of each authenticate
message against that hash, the user and domain the message names, and the challenge it sent on that
connection, so an answer to another challenge, or made from other credentials, is refused.
"""
import hashlib
import hmac
import os
import struct
import time

SIGNATURE = b"NTLMSSP\0"
NEGOTIATE, CHALLENGE, AUTHENTICATE = 1, 2, 3
# Unicode, request target, NTLM, always sign, extended session security, target info, 128-bit, 56-bit.
FLAGS = 0x00000001 | 0x00000004 | 0x00000200 | 0x00008000 | 0x00080000 | 0x00800000 | 0x20000000 | 0x80000000
CACHED_NT_HASH = bytes.fromhex("8846f7eaee8fb117ad06bdd830b7586c")


class NtlmError(ValueError):
    pass


def message_type(blob):
    if len(blob) < 12 or blob[:8] != SIGNATURE:
        raise NtlmError("not an NTLM message")
    return struct.unpack_from("<I", blob, 8)[0]


def field(blob, at):
    """The bytes of the security buffer (length, allocated, offset) at `at`."""
    if at + 8 > len(blob):
        raise NtlmError("message too short")
    length, _, offset = struct.unpack_from("<HHI", blob, at)
    if offset + length > len(blob):
        raise NtlmError("field outside the message")
    return blob[offset:offset + length]


def negotiate():
    return SIGNATURE + struct.pack("<II", NEGOTIATE, FLAGS) + struct.pack("<HHI", 0, 0, 0) * 2


def challenge(server_challenge, target="PEER"):
    name = target.encode("utf-16-le")
    # Target info: the NetBIOS domain name, then the end of the list.
    info = struct.pack("<HH", 2, len(name)) + name + struct.pack("<HH", 0, 0)
    head = 48
    return (SIGNATURE + struct.pack("<I", CHALLENGE) + struct.pack("<HHI", len(name), len(name), head) +
            struct.pack("<I", FLAGS) + server_challenge + b"\0" * 8 +
            struct.pack("<HHI", len(info), len(info), head + len(name)) + name + info)


def parse_challenge(blob):
    if message_type(blob) != CHALLENGE or len(blob) < 48:
        raise NtlmError("not a challenge message")
    return blob[24:32], field(blob, 40)


def proof(nt_hash, user, domain, server_challenge, blob):
    key = hmac.new(nt_hash, (user.upper() + domain).encode("utf-16-le"), hashlib.md5).digest()
    return hmac.new(key, server_challenge + blob, hashlib.md5).digest()


def authenticate(user, domain, server_challenge, target_info, nt_hash=CACHED_NT_HASH):
    timestamp = int((time.time() + 11644473600) * 10_000_000)
    blob = struct.pack("<BBHIQ", 1, 1, 0, 0, timestamp) + os.urandom(8) + b"\0" * 4 + target_info + b"\0" * 4
    nt_response = proof(nt_hash, user, domain, server_challenge, blob) + blob
    fields = [b"\0" * 24, nt_response, domain.encode("utf-16-le"), user.encode("utf-16-le"),
              "WORKSTATION".encode("utf-16-le"), b""]
    offset = 64
    head = SIGNATURE + struct.pack("<I", AUTHENTICATE)
    payload = b""
    for value in fields:
        head += struct.pack("<HHI", len(value), len(value), offset + len(payload))
        payload += value
    return head + struct.pack("<I", FLAGS) + payload


def parse_authenticate(blob):
    """(user, domain, NT response) of an authenticate message."""
    if message_type(blob) != AUTHENTICATE or len(blob) < 64:
        raise NtlmError("not an authenticate message")
    nt_response = field(blob, 20)
    domain = field(blob, 28).decode("utf-16-le", "replace")
    user = field(blob, 36).decode("utf-16-le", "replace")
    return user, domain, nt_response


def verify(blob, server_challenge, nt_hash=CACHED_NT_HASH):
    """The user and domain of an authenticate message whose NTLMv2 proof answers `server_challenge`; raises
    NtlmError otherwise."""
    user, domain, nt_response = parse_authenticate(blob)
    if len(nt_response) < 32:
        raise NtlmError("no NTLMv2 response")
    if not hmac.compare_digest(nt_response[:16], proof(nt_hash, user, domain, server_challenge, nt_response[16:])):
        raise NtlmError("the NTLMv2 proof does not answer this connection's challenge")
    return user, domain
