"""Checks the request bodies and checksum headers the SDK sends, and its response checksum checks, against
Python's own reading of the zuro-chunked framing and its own checksums.

    check_framed_bodies.py <path of write_framed_body>
"""

import base64
import binascii
import hashlib
import os
import re
import struct
import subprocess
import sys
import tempfile

BLOCK = 65536
SIZES = [0, 1, 65536, 70000]


def _reflected_table(poly):
    table = []
    for i in range(256):
        c = i
        for _ in range(8):
            c = (c >> 1) ^ poly if c & 1 else c >> 1
        table.append(c)
    return table


_CRC32C = _reflected_table(0x82F63B78)
_CRC64NVME = _reflected_table(0x9A6C9329AC4BC9B5)


def _reflected_crc(data, table, mask):
    c = mask
    for b in data:
        c = table[(c ^ b) & 0xFF] ^ (c >> 8)
    return c ^ mask


# Digest bytes as the service expects them: CRCs most significant byte first.
CHECKSUMS = {
    "crc32": lambda d: struct.pack(">I", binascii.crc32(d)),
    "crc32c": lambda d: struct.pack(">I", _reflected_crc(d, _CRC32C, 0xFFFFFFFF)),
    "crc64nvme": lambda d: struct.pack(">Q", _reflected_crc(d, _CRC64NVME, 0xFFFFFFFFFFFFFFFF)),
    "sha1": lambda d: hashlib.sha1(d).digest(),
    "sha256": lambda d: hashlib.sha256(d).digest(),
    "sha512": lambda d: hashlib.sha512(d).digest(),
}


def checksum(algorithm, data):
    return base64.b64encode(CHECKSUMS[algorithm](data)).decode("ascii")


def body_of_size(size):
    return bytes((i * 31 + 7) % 251 for i in range(size))


def parse_output(raw):
    head, sep, body = raw.partition(b"\n\n")
    if not sep:
        raise AssertionError("no empty line after the headers")
    headers = {}
    for line in head.decode("ascii").splitlines():
        name, _, value = line.partition(": ")
        headers[name] = value
    return headers, body


def parse_chunked(framed):
    """Returns (chunk sizes, data, trailer lines) of a zuro-chunked body, or raises on any framing error."""
    sizes, data, pos = [], b"", 0
    while True:
        eol = framed.find(b"\r\n", pos)
        if eol < 0:
            raise AssertionError("size line without CR LF at %d" % pos)
        size_text = framed[pos:eol].decode("ascii")
        if not re.fullmatch(r"0|[1-9A-F][0-9A-F]*", size_text):
            raise AssertionError("size line %r is not upper-case hexadecimal without leading zeros" % size_text)
        size = int(size_text, 16)
        pos = eol + 2
        if size == 0:
            break
        sizes.append(size)
        data += framed[pos:pos + size]
        if framed[pos + size:pos + size + 2] != b"\r\n":
            raise AssertionError("chunk of %d bytes not closed by CR LF" % size)
        pos += size + 2
    trailers = []
    while True:
        eol = framed.find(b"\r\n", pos)
        if eol < 0:
            raise AssertionError("trailer section without its closing CR LF")
        line = framed[pos:eol].decode("ascii")
        pos = eol + 2
        if line == "":
            break
        trailers.append(line)
    if pos != len(framed):
        raise AssertionError("%d bytes after the end of the chunked body" % (len(framed) - pos))
    return sizes, data, trailers


def expected_chunks(size):
    return [BLOCK] * (size // BLOCK) + ([size % BLOCK] if size % BLOCK else [])


def check_streaming(headers, sent, algorithm, body):
    header = "x-vlr-checksum-" + algorithm
    expect(headers.get("transfer-encoding") == "chunked", "transfer-encoding", headers)
    expect(headers.get("content-encoding") == "zuro-chunked", "content-encoding", headers)
    expect(headers.get("x-vlr-trailer") == header, "x-vlr-trailer", headers)
    expect(headers.get("x-vlr-decoded-content-length") == str(len(body)), "x-vlr-decoded-content-length", headers)
    expect("content-length" not in headers, "no content-length beside a chunked transfer", headers)
    expect(header not in headers, "the checksum travels as trailer, not header", headers)
    sizes, data, trailers = parse_chunked(sent)
    expect(sizes == expected_chunks(len(body)), "chunk sizes", sizes)
    expect(data == body, "the framed data is the body", len(data))
    expect(trailers == ["%s:%s" % (header, checksum(algorithm, body))], "trailer", trailers)


def check_whole(headers, sent, algorithm, body):
    expect(headers.get("x-vlr-checksum-" + algorithm) == checksum(algorithm, body), "checksum header", headers)
    expect(headers.get("content-length") == str(len(body)), "content-length kept", headers)
    expect("transfer-encoding" not in headers and "content-encoding" not in headers, "not chunked", headers)
    expect(sent == body, "the body is sent as it is", len(sent))


def check_size(program, workdir, size):
    """Yields (what, error) for every check of a body of this size that fails."""
    body = body_of_size(size)
    body_path = os.path.join(workdir, "body")
    with open(body_path, "wb") as f:
        f.write(body)
    subprocess.run([program, "request", body_path, workdir] + list(CHECKSUMS), check=True)
    for algorithm in CHECKSUMS:
        for mode, check in (("streaming", check_streaming), ("whole", check_whole)):
            with open(os.path.join(workdir, "%s.%s" % (algorithm, mode)), "rb") as f:
                headers, sent = parse_output(f.read())
            try:
                check(headers, sent, algorithm, body)
            except AssertionError as error:
                yield "%s request %s" % (mode, algorithm), error

    # The right checksum, a wrong one, and none at all.
    cases = []
    for algorithm in CHECKSUMS:
        cases += [(algorithm, checksum(algorithm, body), "valid"),
                  (algorithm, checksum(algorithm, body + b"x"), "invalid: Response checksums mismatch"),
                  (algorithm, "-", "valid")]
    out = subprocess.run([program, "response", body_path] + ["%s=%s" % (a, h) for a, h, _ in cases],
                         check=True, capture_output=True)
    answers = out.stdout.decode().splitlines()
    expect(len(answers) == len(cases), "one answer per response", answers)
    for (algorithm, header, verdict), answer in zip(cases, answers):
        if answer != verdict:
            yield "response %s with header %s" % (algorithm, header), "got %r" % answer


def expect(condition, what, seen):
    if not condition:
        raise AssertionError("%s: got %r" % (what, seen))


def main():
    program = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory() as workdir:
        for size in SIZES:
            for what, error in check_size(program, workdir, size):
                failures += 1
                print("FAIL %s, %d bytes: %s" % (what, size, error))
    print("all framed bodies and checksums agree" if failures == 0 else "%d failures" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
