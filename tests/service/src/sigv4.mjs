// Independent check of Signature Version 4 as the platform computes it: canonical request, string to sign
// and key chain recomputed here from what arrived on the wire and the secret key the test registered.
import { createHash, createHmac, timingSafeEqual } from 'node:crypto';

export const ALGORITHM = 'ZURO4-HMAC-SHA256';
export const EMPTY_PAYLOAD_HASH = 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855';
const TERMINATOR = 'zuro4_request';
const UNSIGNED_PAYLOAD_SERVICES = new Set(['strova', 'strova-object-runel']);

export function sha256Hex(data) {
  return createHash('sha256').update(data).digest('hex');
}

function hmac(key, text) {
  return createHmac('sha256', key).update(text, 'utf8').digest();
}

export function signingKey(secretKey, date, region, service) {
  return hmac(hmac(hmac(hmac(Buffer.from('ZURO4' + secretKey, 'utf8'), date), region), service), TERMINATOR);
}

// A signing key depends only on the secret, the day, the region and the service, so a client paging through
// a result signs its requests with the same key all day: each key is derived once (four HMACs) and kept.
// The secret is part of what a key is kept under, so a key registered anew never meets an earlier key's
// derivation. The keys kept are forgotten all at once when there are too many.
const SIGNING_KEYS_KEPT = 1000;
const signingKeys = new Map();

export function keptSigningKey(secretKey, date, region, service) {
  const name = JSON.stringify([secretKey, date, region, service]);
  let key = signingKeys.get(name);
  if (key === undefined) {
    if (signingKeys.size >= SIGNING_KEYS_KEPT) signingKeys.clear();
    key = signingKey(secretKey, date, region, service);
    signingKeys.set(name, key);
  }
  return key;
}

// Unreserved bytes kept, every other byte as %XX with upper-case digits.
function strictEncode(text) {
  return encodeURIComponent(text).replace(/[!'()*]/g, (c) => '%' + c.charCodeAt(0).toString(16).toUpperCase());
}

function decode(text) {
  try {
    return decodeURIComponent(text.replace(/\+/g, '%20'));
  } catch {
    return text;
  }
}

// The path as sent, each segment encoded once more: the platform signs its paths encoded twice.
function canonicalPath(rawPath) {
  if (rawPath === '' || rawPath === '/') return '/';
  return rawPath.split('/').map(strictEncode).join('/');
}

function byteOrder(a, b) {
  return Buffer.compare(Buffer.from(a, 'utf8'), Buffer.from(b, 'utf8'));
}

// The query line as the platform's signer writes it: the query as sent, never decoded or re-encoded. When it
// holds a "=", its pieces are sorted by name and then by value (byte order) and each is written as
// name "=" value (a bare name gets an empty value, an empty piece is an empty name); a query without any
// "=" is kept as it is, followed by "=". `skipName` leaves out one parameter (a presigned URL's signature).
export function canonicalQuery(rawQuery, skipName) {
  const pieces = rawQuery.split('&').filter((piece) => skipName === undefined || piece.split('=')[0] !== skipName);
  if (pieces.length > 1 && pieces[pieces.length - 1] === '') pieces.pop();
  const query = pieces.join('&');
  if (query === '') return '';
  if (!query.includes('=')) return `${query}=`;
  const pairs = pieces.map((piece) => {
    const eq = piece.indexOf('=');
    return eq < 0 ? [piece, ''] : [piece.slice(0, eq), piece.slice(eq + 1)];
  });
  pairs.sort((a, b) => byteOrder(a[0], b[0]) || byteOrder(a[1], b[1]));
  return pairs.map(([name, value]) => `${name}=${value}`).join('&');
}

function canonicalHeaderValue(value) {
  return value.split('\n').map((line) => line.trim()).join(' ').replace(/ +/g, ' ').trim();
}

function splitUrl(url) {
  const q = url.indexOf('?');
  return q < 0 ? [url, ''] : [url.slice(0, q), url.slice(q + 1)];
}

function headerValue(rawHeaders, name) {
  const values = [];
  for (let i = 0; i < rawHeaders.length; i += 2) {
    if (rawHeaders[i].toLowerCase() === name) values.push(canonicalHeaderValue(rawHeaders[i + 1]));
  }
  return values.length === 0 ? undefined : values.join(',');
}

function parseScope(credential) {
  const parts = credential.split('/');
  if (parts.length !== 5 || parts[4] !== TERMINATOR) return undefined;
  const [accessKeyId, date, region, service] = parts;
  return { accessKeyId, date, region, service, scope: parts.slice(1).join('/') };
}

export function compareSignatures(expected, provided) {
  const a = Buffer.from(expected, 'utf8');
  const b = Buffer.from(provided ?? '', 'utf8');
  return a.length === b.length && timingSafeEqual(a, b);
}

function finish(result, secretKey, canonicalRequest, longDate, scope) {
  result.canonicalRequest = canonicalRequest;
  result.stringToSign = `${ALGORITHM}\n${longDate}\n${scope.scope}\n${sha256Hex(canonicalRequest)}`;
  result.expected = createHmac('sha256', keptSigningKey(secretKey, scope.date, scope.region, scope.service))
    .update(result.stringToSign, 'utf8')
    .digest('hex');
  result.ok = compareSignatures(result.expected, result.provided);
  if (!result.ok) result.reason = 'signature mismatch';
  return result;
}

// Header signing. credentials: access key id -> { secretKey, sessionToken }.
export function verifyHeaderSignature(req, body, credentials) {
  const result = { ok: false, kind: 'header' };
  const authorization = headerValue(req.rawHeaders, 'authorization');
  if (authorization === undefined) return { ...result, reason: 'missing authorization' };
  const match = /^ZURO4-HMAC-SHA256 Credential=([^,]+), SignedHeaders=([^,]+), Signature=([0-9a-f]*)$/.exec(
    authorization);
  if (!match) return { ...result, reason: 'malformed authorization' };
  const scope = parseScope(match[1]);
  if (!scope) return { ...result, reason: 'malformed credential scope' };
  Object.assign(result, {
    accessKeyId: scope.accessKeyId, region: scope.region, service: scope.service,
    signedHeaders: match[2].split(';'), provided: match[3],
  });
  const known = credentials.get(scope.accessKeyId);
  if (!known) return { ...result, reason: 'unknown access key' };
  const token = headerValue(req.rawHeaders, 'x-vlr-security-token');
  if ((known.sessionToken || undefined) !== token) return { ...result, reason: 'session token mismatch' };
  const longDate = headerValue(req.rawHeaders, 'x-vlr-date');
  if (!longDate || longDate.slice(0, 8) !== scope.date) return { ...result, reason: 'date does not match scope' };

  const bodyHash = sha256Hex(body);
  const declared = headerValue(req.rawHeaders, 'x-vlr-content-sha256');
  result.bodySha256 = bodyHash;
  result.payloadHash = declared ?? bodyHash;
  if (declared !== undefined && /^[0-9a-f]{64}$/.test(declared) && declared !== bodyHash) {
    return { ...result, reason: 'payload hash mismatch' };
  }
  const headerBlock = result.signedHeaders
    .map((name) => `${name}:${headerValue(req.rawHeaders, name) ?? ''}\n`)
    .join('');
  const [rawPath, rawQuery] = splitUrl(req.url);
  const canonicalRequest = [req.method, canonicalPath(rawPath), canonicalQuery(rawQuery)].join('\n') + '\n' +
    headerBlock + '\n' + result.signedHeaders.join(';') + '\n' + result.payloadHash;
  return finish(result, known.secretKey, canonicalRequest, longDate, scope);
}

// Query-string signing of a presigned URL.
export function verifyPresignedUrl(req, credentials, now = Date.now()) {
  const result = { ok: false, kind: 'query' };
  const [rawPath, rawQuery] = splitUrl(req.url);
  const params = new Map();
  for (const pair of rawQuery.split('&')) {
    const eq = pair.indexOf('=');
    if (eq > 0) params.set(decode(pair.slice(0, eq)), decode(pair.slice(eq + 1)));
  }
  if (params.get('X-Vlr-Algorithm') !== ALGORITHM) return { ...result, reason: 'wrong algorithm' };
  const scope = parseScope(params.get('X-Vlr-Credential') ?? '');
  if (!scope) return { ...result, reason: 'malformed credential scope' };
  Object.assign(result, {
    accessKeyId: scope.accessKeyId, region: scope.region, service: scope.service,
    signedHeaders: (params.get('X-Vlr-SignedHeaders') ?? '').split(';'), provided: params.get('X-Vlr-Signature'),
  });
  const known = credentials.get(scope.accessKeyId);
  if (!known) return { ...result, reason: 'unknown access key' };
  if ((known.sessionToken || undefined) !== params.get('X-Vlr-Security-Token')) {
    return { ...result, reason: 'session token mismatch' };
  }
  const longDate = params.get('X-Vlr-Date') ?? '';
  const m = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z$/.exec(longDate);
  if (!m || longDate.slice(0, 8) !== scope.date) return { ...result, reason: 'date does not match scope' };
  const signedAt = Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6]);
  if (now > signedAt + Number(params.get('X-Vlr-Expires') ?? 0) * 1000) return { ...result, reason: 'expired' };

  const headerBlock = result.signedHeaders
    .map((name) => `${name}:${headerValue(req.rawHeaders, name) ?? ''}\n`)
    .join('');
  const payload = UNSIGNED_PAYLOAD_SERVICES.has(scope.service) ? 'UNSIGNED-PAYLOAD' : EMPTY_PAYLOAD_HASH;
  const canonicalRequest = [req.method, canonicalPath(rawPath), canonicalQuery(rawQuery, 'X-Vlr-Signature')]
    .join('\n') + '\n' + headerBlock + '\n' + result.signedHeaders.join(';') + '\n' + payload;
  return finish(result, known.secretKey, canonicalRequest, longDate, scope);
}
