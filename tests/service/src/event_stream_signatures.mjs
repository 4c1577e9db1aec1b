// Independent check of signed event streams: the opening request is header-signed with the streaming
// payload marker in place of a body hash, and its body is a sequence of event messages, each wrapping one
// inner message and carrying ":date" and ":chunk-signature" headers. Each signature covers the previous one
// (the first covers the opening request's signature), so a changed, dropped or reordered message breaks
// the chain from that message on.
import { createHmac } from 'node:crypto';
import { crc32 } from 'node:zlib';
import { compareSignatures, keptSigningKey, sha256Hex } from './sigv4.mjs';

export const STREAMING_EVENTS_PAYLOAD = 'STREAMING-ZURO4-HMAC-SHA256-EVENTS';
const EVENT_ALGORITHM = 'ZURO4-HMAC-SHA256-PAYLOAD';
const TIMESTAMP = 8;
const BYTE_BUFFER = 6;

// Value sizes of the fixed-size header types (booleans have none); 6 and 7 carry a 16-bit length.
const FIXED_SIZES = new Map([[0, 0], [1, 0], [2, 1], [3, 2], [4, 4], [5, 8], [8, 8], [9, 16]]);

function decodeHeaders(bytes) {
  const headers = new Map();
  let at = 0;
  while (at < bytes.length) {
    const nameLength = bytes[at];
    const name = bytes.subarray(at + 1, at + 1 + nameLength).toString('utf8');
    at += 1 + nameLength;
    if (at >= bytes.length) throw new Error(`header ${name} has no type`);
    const type = bytes[at++];
    let size = FIXED_SIZES.get(type);
    if (size === undefined) {
      if (type !== 6 && type !== 7) throw new Error(`header ${name} has unknown type ${type}`);
      if (at + 2 > bytes.length) throw new Error(`header ${name} is cut short`);
      size = bytes.readUInt16BE(at);
      at += 2;
    }
    if (at + size > bytes.length) throw new Error(`header ${name} is cut short`);
    headers.set(name, { type, bytes: bytes.subarray(at, at + size) });
    at += size;
  }
  return headers;
}

// The messages of a body; throws on a frame whose lengths or checksums do not hold.
export function decodeEventMessages(body) {
  const messages = [];
  let at = 0;
  while (at < body.length) {
    if (body.length - at < 16) throw new Error(`message ${messages.length} is cut short`);
    const totalLength = body.readUInt32BE(at);
    const headersLength = body.readUInt32BE(at + 4);
    if (totalLength < 16 + headersLength || at + totalLength > body.length) {
      throw new Error(`message ${messages.length} has impossible lengths`);
    }
    if (crc32(body.subarray(at, at + 8)) !== body.readUInt32BE(at + 8)) {
      throw new Error(`message ${messages.length} has a bad prelude checksum`);
    }
    const end = at + totalLength;
    if (crc32(body.subarray(at, end - 4)) !== body.readUInt32BE(end - 4)) {
      throw new Error(`message ${messages.length} has a bad message checksum`);
    }
    messages.push({
      headers: decodeHeaders(body.subarray(at + 12, at + 12 + headersLength)),
      payload: body.subarray(at + 12 + headersLength, end - 4),
    });
    at = end;
  }
  return messages;
}

function basicIsoTime(ms) {
  return new Date(ms).toISOString().replace(/[-:]/g, '').replace(/\.\d{3}/, '');
}

// verification: the verified opening request (its signature, region and service).
export function verifyEventMessages(verification, body, secretKey) {
  const result = { ...verification, events: [] };
  let messages;
  try {
    messages = decodeEventMessages(body);
  } catch (error) {
    return { ...result, ok: false, reason: `malformed event stream: ${error.message}` };
  }
  let prior = verification.provided;
  for (const [index, message] of messages.entries()) {
    const date = message.headers.get(':date');
    const signature = message.headers.get(':chunk-signature');
    if (date?.type !== TIMESTAMP || signature?.type !== BYTE_BUFFER) {
      result.events.push({ ok: false, reason: 'missing signature headers' });
      return { ...result, ok: false, reason: `event ${index}: missing signature headers` };
    }
    const longDate = basicIsoTime(Number(date.bytes.readBigInt64BE(0)));
    const day = longDate.slice(0, 8);
    const nonSignatureHeaders = Buffer.concat([Buffer.from([5]), Buffer.from(':date'), Buffer.from([TIMESTAMP]),
      date.bytes]);
    const stringToSign = [EVENT_ALGORITHM, longDate,
      `${day}/${verification.region}/${verification.service}/zuro4_request`, prior, sha256Hex(nonSignatureHeaders),
      sha256Hex(message.payload)].join('\n');
    const expected = createHmac('sha256', keptSigningKey(secretKey, day, verification.region, verification.service))
      .update(stringToSign, 'utf8')
      .digest('hex');
    const provided = signature.bytes.toString('hex');
    const ok = compareSignatures(expected, provided);
    result.events.push({ ok, date: longDate, payloadLength: message.payload.length, provided, expected });
    if (!ok) return { ...result, ok: false, reason: `event ${index}: signature mismatch` };
    prior = provided;
  }
  return result;
}
