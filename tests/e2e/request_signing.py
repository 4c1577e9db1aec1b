"""Signature Version 4 as the platform's signer writes it, computed here with hmac/hashlib only, so that
the local service's verifier is checked against an answer made outside it.

The query line is the query string as sent, its pieces sorted by name and then value and never decoded
or re-encoded; a query without "=" is kept whole and followed by "="."""

import datetime
import hashlib
import hmac
import urllib.parse

ALGORITHM = "ZURO4-HMAC-SHA256"
UNSIGNED_HEADERS = {"user-agent", "x-vlrn-trace-id", "transfer-encoding", "expect"}


def canonical_query(query: str) -> str:
    if query == "":
        return ""
    if "=" not in query:
        return query + "="
    pieces = [piece for piece in query.split("&")]
    if len(pieces) > 1 and pieces[-1] == "":
        pieces.pop()
    pairs = [tuple(piece.split("=", 1)) if "=" in piece else (piece, "") for piece in pieces]
    pairs.sort(key=lambda pair: (pair[0].encode(), pair[1].encode()))
    return "&".join(f"{name}={value}" for name, value in pairs)


def canonical_path(path: str) -> str:
    if path in ("", "/"):
        return "/"
    return "/".join(urllib.parse.quote(segment, safe="-._~") for segment in path.split("/"))


def _hmac(key: bytes, text: str) -> bytes:
    return hmac.new(key, text.encode(), hashlib.sha256).digest()


def signing_key(secret_key: str, day: str, region: str, service: str) -> bytes:
    key = _hmac(("ZURO4" + secret_key).encode(), day)
    key = _hmac(key, region)
    key = _hmac(key, service)
    return _hmac(key, "zuro4_request")


def sign(method: str, path: str, query: str, headers: dict, body: bytes, *, access_key: str, secret_key: str,
         region: str, service: str, session_token: str | None = None, when: datetime.datetime | None = None) -> dict:
    """The headers to send: the given ones plus the date, body hash, token and authorization headers."""
    when = when or datetime.datetime.now(datetime.timezone.utc)
    long_date = when.strftime("%Y%m%dT%H%M%SZ")
    payload_hash = hashlib.sha256(body).hexdigest()
    signed = {name.lower(): " ".join(str(value).split()) for name, value in headers.items()}
    signed["x-vlr-date"] = long_date
    signed["x-vlr-content-sha256"] = payload_hash
    if session_token:
        signed["x-vlr-security-token"] = session_token
    names = sorted(name for name in signed if name not in UNSIGNED_HEADERS)
    canonical_request = "\n".join([
        method, canonical_path(path), canonical_query(query),
        "".join(f"{name}:{signed[name]}\n" for name in names), ";".join(names), payload_hash,
    ])
    scope = f"{long_date[:8]}/{region}/{service}/zuro4_request"
    string_to_sign = "\n".join([ALGORITHM, long_date, scope, hashlib.sha256(canonical_request.encode()).hexdigest()])
    signature = hmac.new(signing_key(secret_key, long_date[:8], region, service), string_to_sign.encode(),
                         hashlib.sha256).hexdigest()
    signed["authorization"] = (f"{ALGORITHM} Credential={access_key}/{scope}, SignedHeaders={';'.join(names)}, "
                               f"Signature={signature}")
    return signed
