// Upload checksums as the object store checks them: the "zuro-chunked" content encoding that carries a
// streamed body with its checksum in a trailer, and the algorithms a checksum may name.
//
// The cyclic redundancy checks are written here from their published parameters (all reflected, initial
// value and final xor all ones), not taken from the client under test, so that a fault in the client's
// checksum shows as a refused upload:
//   CRC-32       polynomial 0x04c11db7 (reflected 0xedb88320), check value of "123456789" 0xcbf43926
//   CRC-32C      polynomial 0x1edc6f41 (reflected 0x82f63b78), check value 0xe3069283
//   CRC-64/NVME  polynomial 0xad93d23594c93659 (reflected 0x9a6c9329ac4bc9b5), check value 0xae8b14860a799888
// A checksum travels as the Base64 text of the value's big-endian bytes.
import { createHash } from 'node:crypto';

function reflectBits(value, width) {
  let reflected = 0n;
  for (let bit = 0n; bit < width; ++bit) {
    if (value & (1n << bit)) reflected |= 1n << (width - 1n - bit);
  }
  return reflected;
}

// A reflected CRC of `width` bits over a byte table, with BigInt values so one routine serves 32 and 64 bits.
function reflectedCrc(polynomial, width) {
  const reflectedPolynomial = reflectBits(polynomial, width);
  const mask = (1n << width) - 1n;
  const table = Array.from({ length: 256 }, (_, index) => {
    let value = BigInt(index);
    for (let bit = 0; bit < 8; ++bit) value = value & 1n ? (value >> 1n) ^ reflectedPolynomial : value >> 1n;
    return value;
  });
  return (bytes) => {
    let crc = mask;
    for (const byte of bytes) crc = table[Number((crc ^ BigInt(byte)) & 0xffn)] ^ (crc >> 8n);
    return (crc ^ mask) & mask;
  };
}

const crc32 = reflectedCrc(0x04c11db7n, 32n);
const crc32c = reflectedCrc(0x1edc6f41n, 32n);
const crc64nvme = reflectedCrc(0xad93d23594c93659n, 64n);

function bigEndian(value, bytes) {
  const out = Buffer.alloc(bytes);
  for (let index = bytes - 1; index >= 0; --index) {
    out[index] = Number(value & 0xffn);
    value >>= 8n;
  }
  return out;
}

// Lower-case algorithm name -> body -> the value's bytes.
const ALGORITHMS = {
  crc32: (body) => bigEndian(crc32(body), 4),
  crc32c: (body) => bigEndian(crc32c(body), 4),
  crc64nvme: (body) => bigEndian(crc64nvme(body), 8),
  sha1: (body) => createHash('sha1').update(body).digest(),
  sha256: (body) => createHash('sha256').update(body).digest(),
  sha512: (body) => createHash('sha512').update(body).digest(),
};

export const CHECKSUM_HEADER_PREFIX = 'x-vlr-checksum-';

export class ChecksumError extends Error {
  constructor(status, code, message) {
    super(message);
    Object.assign(this, { status, code });
  }
}

// The raw value of a CRC, for checking the routines against their published check values.
export function crcValue(algorithm, bytes) {
  return { crc32, crc32c, crc64nvme }[algorithm](bytes);
}

// The Base64 checksum of `body` under a lower-case algorithm name, or undefined for an algorithm the store
// does not compute.
export function checksumOf(algorithm, body) {
  const compute = ALGORITHMS[algorithm];
  return compute ? compute(body).toString('base64') : undefined;
}

function malformed() {
  return new ChecksumError(400, 'InvalidRequest', 'The zuro-chunked body is not well formed.');
}

// Splits a "zuro-chunked" body into its bytes and its trailer: "<hex size>\r\n<bytes>\r\n" per chunk, a
// "0\r\n" chunk, the trailer lines "name:value\r\n", then "\r\n". Anything else, or bytes after the end,
// is refused: a body whose framing does not hold cannot be trusted to be the one sent.
export function decodeZuroChunked(framed) {
  const chunks = [];
  let position = 0;
  const line = () => {
    const end = framed.indexOf('\r\n', position, 'latin1');
    if (end < 0) throw malformed();
    const text = framed.toString('latin1', position, end);
    position = end + 2;
    return text;
  };
  for (;;) {
    const sizeLine = line();
    if (!/^[0-9a-fA-F]{1,16}$/.test(sizeLine)) throw malformed();
    const size = parseInt(sizeLine, 16);
    if (size === 0) break;
    if (position + size + 2 > framed.length || framed.toString('latin1', position + size, position + size + 2) !== '\r\n') {
      throw malformed();
    }
    chunks.push(framed.subarray(position, position + size));
    position += size + 2;
  }
  const trailer = {};
  for (let text = line(); text !== ''; text = line()) {
    const colon = text.indexOf(':');
    if (colon <= 0) throw malformed();
    trailer[text.slice(0, colon).trim().toLowerCase()] = text.slice(colon + 1).trim();
  }
  if (position !== framed.length) throw malformed();
  return { body: Buffer.concat(chunks), trailer };
}

// The bytes of an upload and the checksums it declares ({ algorithm: Base64 value }), from its headers and,
// for a "zuro-chunked" body, its trailer. The decoded length must be the one announced, and each trailer the
// request names must be present.
export function uploadedBody(headers, rawBody) {
  const encodings = (headers['content-encoding'] ?? '').split(',').map((name) => name.trim()).filter(Boolean);
  const declared = {};
  const collect = (fields) => {
    for (const [name, value] of Object.entries(fields)) {
      if (name.startsWith(CHECKSUM_HEADER_PREFIX) && name !== `${CHECKSUM_HEADER_PREFIX}mode`) {
        declared[name.slice(CHECKSUM_HEADER_PREFIX.length)] = value;
      }
    }
  };
  collect(headers);
  if (!encodings.includes('zuro-chunked')) return { body: rawBody, checksums: declared };

  const { body, trailer } = decodeZuroChunked(rawBody);
  const announced = headers['x-vlr-decoded-content-length'];
  if (announced === undefined || !/^\d+$/.test(announced)) {
    throw new ChecksumError(411, 'MissingContentLength', 'You must provide the Content-Length HTTP header.');
  }
  if (Number(announced) !== body.length) {
    throw new ChecksumError(400, 'IncompleteBody',
      'You did not provide the number of bytes specified by the Content-Length HTTP header');
  }
  for (const name of (headers['x-vlr-trailer'] ?? '').split(',').map((text) => text.trim().toLowerCase()).filter(Boolean)) {
    if (trailer[name] === undefined) throw malformed();
  }
  collect(trailer);
  return { body, checksums: declared };
}

// Checks every declared checksum against the bytes; a mismatch is refused as the service refuses it.
export function verifyChecksums(body, checksums) {
  const verified = {};
  for (const [algorithm, value] of Object.entries(checksums)) {
    const computed = checksumOf(algorithm, body);
    if (computed === undefined) {
      throw new ChecksumError(400, 'InvalidRequest', `Value for ${CHECKSUM_HEADER_PREFIX}${algorithm} header is invalid.`);
    }
    if (computed !== value) {
      throw new ChecksumError(400, 'BadDigest',
        `The ${algorithm.toUpperCase()} you specified did not match the calculated checksum.`);
    }
    verified[algorithm] = value;
  }
  return verified;
}
