// The object store (REST with XML bodies, signed for "strova"): buckets and objects addressed path-style
// (https://127.0.0.1:<port>/<bucket>/<key>) or virtual-host-style (Host "<bucket>.localhost" or
// "<bucket>.127.0.0.1"). Requests carry "x-vlr-api-version: 2006-03-01", or are signed (in the header or
// as a presigned URL) for "strova".
//   HEAD   /<bucket>/<key>                 HeadObject
//   GET    /<bucket>/<key>                 GetObject ("Range: bytes=a-b", "a-" or "-n" gives 206 and Content-Range)
//   PUT    /<bucket>/<key>                 PutObject ("x-vlr-meta-*" headers kept as metadata; a "zuro-chunked" body
//                                          is decoded and every checksum it declares verified, see strova/checksums.mjs)
//   DELETE /<bucket>/<key>                 DeleteObject
//   PUT    /<bucket>                       CreateBucket
//   GET    /<bucket>?list-type=2           ListObjectsV2 (prefix, delimiter, max-keys, start-after, continuation-token)
//   GET    /<bucket>?session               CreateSession (express buckets only)
//   POST   /<bucket>/<key>?select&select-type=2  SelectObjectContent over a CSV object (see strova/select.mjs)
//   PUT|GET /<bucket>[/<key>]?acl         PutBucketAcl, GetBucketAcl, PutObjectAcl, GetObjectAcl (see strova/acl.mjs)
//   PUT|POST|GET|DELETE /<bucket>[/<key>]?<sub-resource>[&id=<id>]
//                                          a configuration document kept whole ("?tagging", "?lifecycle",
//                                          "?analytics&id=a", ...; see strova/sub_resources.mjs)
// A bucket in another region than the request was signed for answers 301 PermanentRedirect naming its
// region. Requests to an express bucket are signed with a session's key pair and carry its token in
// "x-vlr-strovasession-token"; this module checks those signatures itself.
//
// Control requests (unsigned), under /__control/object-store/:
//   POST buckets {"name", "region"?, "express"?}        adds a bucket or changes it
//   POST objects {"bucket", "key", "body"? | "size"?}   stores an object (a given size: zeros, sparse)
//   POST error-in-body {"code"?, "message"?, "times"?}  the next requests are answered 200 with an Error document
//   GET  sessions                                      how many sessions CreateSession opened, per bucket
//   POST select-fault {"code"?, "message"?}            the next selection ends with an error message in its stream
import { randomBytes, randomUUID } from 'node:crypto';
import { createReadStream } from 'node:fs';
import { pipeline } from 'node:stream/promises';
import { AccessLists, AclError } from '../strova/acl.mjs';
import { DEFAULT_REGION, sharedBuckets } from '../strova/buckets.mjs';
import { CHECKSUM_HEADER_PREFIX, ChecksumError, uploadedBody, verifyChecksums } from '../strova/checksums.mjs';
import { SelectError, errorMessage, parseSelectRequest, selectMessages } from '../strova/select.mjs';
import { SubResourceError, SubResources, subResourceOf } from '../strova/sub_resources.mjs';
import { errorDocument, xmlDocument } from '../strova/xml.mjs';
import { verifyHeaderSignature } from '../sigv4.mjs';

const API_VERSION = '2006-03-01';
const SERVICE = 'strova';
const RESULTS_BUCKET = 'lumara-query-results';
const SESSION_TOKEN_HEADER = 'x-vlr-strovasession-token';
const SESSION_LIFETIME_MS = 5 * 60 * 1000;
const MAX_KEYS = 1000;
const XML = 'application/xml';

const buckets = sharedBuckets();
const subResources = new SubResources();
const accessLists = new AccessLists();
const sessions = new Map(); // access key id -> { secretKey, token, bucket, expiresAt }
const fixtures = { errorInBody: [], sessionsOpened: new Map(), selectFaults: [] };

function defaults() {
  buckets.clear();
  buckets.create(RESULTS_BUCKET);
  subResources.clear();
  accessLists.clear();
  sessions.clear();
  fixtures.errorInBody = [];
  fixtures.sessionsOpened = new Map();
  fixtures.selectFaults = [];
}
defaults();

class StoreError extends Error {
  constructor(status, code, message, extra = {}, headers = {}) {
    super(message);
    Object.assign(this, { status, code, extra, headers });
  }
}

function decodePath(text) {
  try {
    return decodeURIComponent(text);
  } catch {
    throw new StoreError(400, 'InvalidURI', "Couldn't parse the specified URI.");
  }
}

// Bucket and key of a request; the key is taken from the path as sent, byte for byte (empty segments kept).
export function address(request) {
  const host = (request.host ?? '').replace(/:\d+$/, '');
  const virtual = /^(.+)\.(localhost|127\.0\.0\.1)$/.exec(host);
  if (virtual) return { bucket: virtual[1], key: decodePath(request.path.slice(1)) };
  const slash = request.path.indexOf('/', 1);
  if (slash < 0) return { bucket: decodePath(request.path.slice(1)), key: '' };
  return { bucket: decodePath(request.path.slice(1, slash)), key: decodePath(request.path.slice(slash + 1)) };
}

// The credential scope a request was signed with: { accessKeyId, region, service }, or undefined.
function signingScope(request) {
  const fromHeader = /Credential=([^,]+)/.exec(request.headers.authorization ?? '')?.[1];
  const credential = fromHeader ?? request.query.get('X-Vlr-Credential');
  const parts = credential?.split('/');
  if (!parts || parts.length !== 5) return undefined;
  return { accessKeyId: parts[0], region: parts[2], service: parts[3] };
}

function isSessionSigned(request) {
  return request.headers[SESSION_TOKEN_HEADER] !== undefined;
}

// Parses "bytes=a-b", "bytes=a-" or "bytes=-n" against an object's size: { start, end } inclusive.
export function parseRange(header, size) {
  const match = /^bytes=(\d*)-(\d*)$/.exec(header.trim());
  if (!match || (match[1] === '' && match[2] === '')) return undefined; // not a single byte range: ignored
  let start;
  let end;
  if (match[1] === '') {
    start = Math.max(0, size - Number(match[2]));
    end = size - 1;
  } else {
    start = Number(match[1]);
    end = match[2] === '' ? size - 1 : Math.min(Number(match[2]), size - 1);
    if (match[2] !== '' && Number(match[2]) < start) return undefined;
  }
  if (start >= size || (match[1] === '' && Number(match[2]) === 0)) {
    throw new StoreError(416, 'InvalidRange', 'The requested range is not satisfiable',
      { RangeRequested: header, ActualObjectSize: size }, { 'content-range': `bytes */${size}` });
  }
  return { start, end };
}

function bucketNamed(name) {
  const bucket = buckets.get(name);
  if (!bucket) throw new StoreError(404, 'NoSuchBucket', 'The specified bucket does not exist.', { BucketName: name });
  return bucket;
}

function objectNamed(bucket, key) {
  const object = bucket.objects.get(key);
  if (!object) throw new StoreError(404, 'NoSuchKey', 'The specified key does not exist.', { Key: key });
  return object;
}

function objectHeaders(object) {
  const headers = {
    'content-type': object.contentType,
    etag: object.etag,
    'last-modified': object.lastModified.toUTCString(),
    'accept-ranges': 'bytes',
  };
  for (const [name, value] of Object.entries(object.metadata)) headers[`x-vlr-meta-${name}`] = value;
  return headers;
}

// The region of a bucket must be the one the request was signed for.
function checkRegion(bucket, request) {
  const region = signingScope(request)?.region;
  if (region === undefined || region === bucket.region) return;
  throw new StoreError(301, 'PermanentRedirect',
    'The bucket you are attempting to access must be addressed using the specified endpoint. ' +
    'Please send all future requests to this endpoint.',
    { BucketName: bucket.name, Region: bucket.region, Endpoint: request.host },
    { 'x-vlr-bucket-region': bucket.region });
}

// A session-signed request must name a live session of this (express) bucket and be signed with its key pair.
function checkSession(bucket, request) {
  const scope = signingScope(request);
  const session = scope ? sessions.get(scope.accessKeyId) : undefined;
  const token = request.headers[SESSION_TOKEN_HEADER];
  if (!session || session.bucket !== bucket.name || session.token !== token || !bucket.express) {
    throw new StoreError(403, 'InvalidToken', 'The provided token is malformed or otherwise invalid.');
  }
  if (Date.now() > session.expiresAt) throw new StoreError(400, 'ExpiredToken', 'The provided token has expired.');
  const credentials = new Map([[scope.accessKeyId, { secretKey: session.secretKey }]]);
  if (scope.service !== SERVICE || !verifyHeaderSignature(request, request.body, credentials).ok) {
    throw new StoreError(403, 'SignatureDoesNotMatch',
      'The request signature we calculated does not match the signature you provided. Check your key and signing method.');
  }
}

function createSession(bucket) {
  if (!bucket.express) {
    throw new StoreError(400, 'InvalidRequest', 'CreateSession is only supported on directory buckets.');
  }
  const accessKeyId = `SESSION${randomBytes(6).toString('hex').toUpperCase()}`;
  const session = {
    secretKey: randomBytes(20).toString('base64'),
    token: randomBytes(24).toString('base64'),
    bucket: bucket.name,
    expiresAt: Date.now() + SESSION_LIFETIME_MS,
  };
  sessions.set(accessKeyId, session);
  fixtures.sessionsOpened.set(bucket.name, (fixtures.sessionsOpened.get(bucket.name) ?? 0) + 1);
  return xmlDocument('CreateSessionResult', {
    Credentials: {
      SessionToken: session.token,
      SecretAccessKey: session.secretKey,
      AccessKeyId: accessKeyId,
      Expiration: new Date(session.expiresAt).toISOString(),
    },
  });
}

// A continuation token names the last key of the page it continues.
function tokenKey(token) {
  const key = Buffer.from(token, 'base64url').toString('utf8');
  if (token === '' || Buffer.from(key, 'utf8').toString('base64url') !== token) {
    throw new StoreError(400, 'InvalidArgument', 'The continuation token provided is incorrect');
  }
  return key;
}

export function listObjectsV2(bucket, query) {
  const prefix = query.get('prefix') ?? '';
  const delimiter = query.get('delimiter') ?? '';
  const maxKeysText = query.get('max-keys');
  const maxKeys = maxKeysText === null ? MAX_KEYS : Number(maxKeysText);
  if (!/^\d+$/.test(maxKeysText ?? '0')) {
    throw new StoreError(400, 'InvalidArgument', 'Provided max-keys not an integer or within integer range');
  }
  const token = query.get('continuation-token');
  const startAfter = query.get('start-after') ?? undefined;
  const after = token !== null ? tokenKey(token) : startAfter;
  const contents = [];
  const prefixes = [];
  let last;
  let truncated = false;
  for (const object of buckets.list(bucket, prefix, after)) {
    const rest = object.key.slice(prefix.length);
    const cut = delimiter === '' ? -1 : rest.indexOf(delimiter);
    const common = cut < 0 ? undefined : prefix + rest.slice(0, cut + delimiter.length);
    if (common !== undefined && prefixes.includes(common)) {
      last = object.key;
      continue;
    }
    if (contents.length + prefixes.length >= Math.min(maxKeys, MAX_KEYS)) {
      truncated = true;
      break;
    }
    if (common !== undefined) {
      prefixes.push(common);
    } else {
      contents.push({
        Key: object.key,
        LastModified: object.lastModified.toISOString(),
        ETag: object.etag,
        Size: object.size,
        StorageClass: 'STANDARD',
      });
    }
    last = object.key;
  }
  return xmlDocument('ListBucketResult', {
    Name: bucket.name,
    Prefix: prefix,
    Delimiter: delimiter || undefined,
    StartAfter: startAfter,
    ContinuationToken: token ?? undefined,
    NextContinuationToken: truncated && last !== undefined ? Buffer.from(last, 'utf8').toString('base64url') : undefined,
    KeyCount: contents.length + prefixes.length,
    MaxKeys: maxKeys,
    IsTruncated: truncated,
    Contents: contents,
    CommonPrefixes: prefixes.map((Prefix) => ({ Prefix })),
  });
}

function metadataOf(headers) {
  const metadata = {};
  for (const [name, value] of Object.entries(headers)) {
    if (name.startsWith('x-vlr-meta-')) metadata[name.slice('x-vlr-meta-'.length)] = value;
  }
  return metadata;
}

// Writes a file's bytes to the answer; answers `toTheEnd` once they are all out, false when it was cut.
function sendFile(bytes, out, toTheEnd) {
  return pipeline(bytes, out).then(() => toTheEnd, () => {
    out.destroy();
    return false;
  });
}

// Sends the object, or the range asked for; answers whether it was sent to the object's end.
async function getObject(request, context, object) {
  const range = request.headers.range === undefined ? undefined : parseRange(request.headers.range, object.size);
  const headers = objectHeaders(object);
  if (object.size === 0 || range === undefined) {
    const out = context.stream(200, { ...headers, 'content-length': object.size });
    if (object.size === 0) {
      out.end();
      return true;
    }
    return sendFile(createReadStream(object.file), out, true);
  }
  const out = context.stream(206, {
    ...headers,
    'content-length': range.end - range.start + 1,
    'content-range': `bytes ${range.start}-${range.end}/${object.size}`,
  });
  return sendFile(createReadStream(object.file, { start: range.start, end: range.end }), out,
    range.end === object.size - 1);
}

// Reads the object with `read` (which answers whether it read it to its end): a query's result object tells
// the query service it is read, so that it is not removed under its reader.
async function whileReading(object, read) {
  const reading = object.startReading?.();
  let toTheEnd = false;
  try {
    toTheEnd = await read();
  } finally {
    reading?.end({ toTheEnd });
  }
}

async function operate(request, context) {
  const { bucket: bucketName, key } = address(request);
  if (bucketName === '') throw new StoreError(400, 'InvalidRequest', 'A bucket name is required.');
  const kind = subResourceOf(request.query);
  if (request.method === 'PUT' && key === '' && kind === undefined && !isSessionSigned(request)) {
    if (buckets.get(bucketName)) {
      throw new StoreError(409, 'BucketAlreadyOwnedByYou',
        'Your previous request to create the named bucket succeeded and you already own it.', { BucketName: bucketName });
    }
    buckets.create(bucketName, { region: signingScope(request)?.region ?? DEFAULT_REGION });
    return context.send(200, '', { location: `/${bucketName}`, ...requestIdHeader() });
  }
  const bucket = bucketNamed(bucketName);
  // A session-signed request is verified before it learns anything of the bucket.
  if (isSessionSigned(request)) checkSession(bucket, request);
  checkRegion(bucket, request);
  if (request.method === 'GET' && key === '' && request.query.has('session') && !isSessionSigned(request)) {
    return context.send(200, createSession(bucket), { 'content-type': XML, ...requestIdHeader() });
  }
  if (bucket.express && !isSessionSigned(request)) throw new StoreError(403, 'AccessDenied', 'Access Denied');
  if (request.method === 'GET' && key === '' && request.query.get('list-type') === '2') {
    return context.send(200, listObjectsV2(bucket, request.query), { 'content-type': XML, ...requestIdHeader() });
  }
  if (request.method === 'POST' && key !== '' && request.query.has('select')) {
    const object = objectNamed(bucket, key);
    return whileReading(object, () => selectObjectContent(request, context, object));
  }
  if (kind !== undefined) {
    if (key !== '') objectNamed(bucket, key);
    try {
      const { status, body } = kind === 'acl' ? accessLists.handle(request.method, bucket.name, key, request.body)
        : subResources.handle(request.method, bucket.name, key, kind, request.query, request.body);
      return context.send(status, body, { ...(body ? { 'content-type': XML } : {}), ...requestIdHeader() });
    } catch (error) {
      if (!(error instanceof SubResourceError) && !(error instanceof AclError)) throw error;
      throw new StoreError(error.status, error.code, error.message);
    }
  }
  if (key === '') throw new StoreError(405, 'MethodNotAllowed', 'The specified method is not allowed against this resource.');
  switch (request.method) {
    case 'HEAD': {
      const object = objectNamed(bucket, key);
      return context.stream(200, { ...objectHeaders(object), 'content-length': object.size, ...requestIdHeader() }).end();
    }
    case 'GET': {
      const object = objectNamed(bucket, key);
      return whileReading(object, () => getObject(request, context, object));
    }
    case 'PUT':
      return putObject(request, context, bucket, key);
    case 'DELETE':
      buckets.delete(bucket, key);
      return context.send(204, '', requestIdHeader());
    default:
      throw new StoreError(405, 'MethodNotAllowed', 'The specified method is not allowed against this resource.');
  }
}

// The body is checked against every checksum it declares, in its headers or in the trailer of a
// "zuro-chunked" body, before anything is stored; the verified checksums are answered back.
function putObject(request, context, bucket, key) {
  let upload;
  let checksums;
  try {
    upload = uploadedBody(request.headers, request.body);
    checksums = verifyChecksums(upload.body, upload.checksums);
  } catch (error) {
    if (!(error instanceof ChecksumError)) throw error;
    throw new StoreError(error.status, error.code, error.message);
  }
  const object = buckets.put(bucket, key, upload.body, {
    contentType: request.headers['content-type'], metadata: metadataOf(request.headers),
  });
  const checksumHeaders = Object.fromEntries(
    Object.entries(checksums).map(([algorithm, value]) => [CHECKSUM_HEADER_PREFIX + algorithm, value]));
  return context.send(200, '', { etag: object.etag, ...checksumHeaders, ...requestIdHeader() });
}

async function selectObjectContent(request, context, object) {
  if (request.query.get('select-type') !== '2') throw new StoreError(400, 'InvalidRequest', 'select-type must be 2.');
  let messages;
  try {
    messages = await selectMessages(context.engine, object, parseSelectRequest(request.body));
  } catch (error) {
    if (!(error instanceof SelectError)) throw error;
    throw new StoreError(400, error.code, error.message);
  }
  // A fault ends the stream with an error message where "Stats" and "End" would have been.
  const fault = fixtures.selectFaults.shift();
  if (fault) messages = [...messages.slice(0, -2), errorMessage(fault.code, fault.message)];
  const out = context.stream(200, { 'content-type': 'application/vnd.zuro.eventstream', ...requestIdHeader() });
  for (const message of messages) out.write(message);
  out.end();
  return true;
}

function requestIdHeader() {
  return { 'x-vlr-request-id': randomUUID() };
}

function sendError(request, context, error) {
  const requestId = randomUUID();
  const headers = { 'content-type': XML, 'x-vlr-request-id': requestId, ...error.headers };
  // A HEAD reply carries no body: its status and headers are the whole answer.
  if (request.method === 'HEAD') return context.stream(error.status, headers).end();
  return context.send(error.status, errorDocument(error.code, error.message, { ...error.extra, RequestId: requestId }),
    headers);
}

export default {
  name: 'object-store',

  claims(request) {
    if (request.path.startsWith('/__control/')) return false;
    if (request.headers['x-vlr-api-version'] === API_VERSION) return true;
    if (signingScope(request)?.service === SERVICE) return true;
    return /^.+\.(localhost|127\.0\.0\.1)(:\d+)?$/.test(request.host ?? '');
  },

  // Session-signed requests are checked against the session's key pair here, not by the core.
  signingService(request) {
    return isSessionSigned(request) ? null : SERVICE;
  },

  async handle(request, context) {
    const fault = fixtures.errorInBody[0];
    if (fault) {
      if (--fault.times <= 0) fixtures.errorInBody.shift();
      return context.send(200, errorDocument(fault.code, fault.message, { RequestId: randomUUID() }),
        { 'content-type': XML });
    }
    try {
      return await operate(request, context);
    } catch (error) {
      if (!(error instanceof StoreError)) throw error;
      return sendError(request, context, error);
    }
  },

  async control(subpath, request, context) {
    const input = () => JSON.parse(request.body.toString('utf8') || '{}');
    if (request.method === 'POST' && subpath === 'buckets') {
      const { name, region = DEFAULT_REGION, express = false } = input();
      buckets.create(name, { region, express });
      return context.sendJson(200, {});
    }
    if (request.method === 'POST' && subpath === 'objects') {
      const { bucket, key, body, size } = input();
      const target = buckets.get(bucket) ?? buckets.create(bucket);
      const object = size !== undefined ? buckets.putSparse(target, key, Number(size))
        : buckets.put(target, key, Buffer.from(body ?? '', 'utf8'));
      return context.sendJson(200, { etag: object.etag, size: object.size });
    }
    if (request.method === 'POST' && subpath === 'error-in-body') {
      const { code = 'InternalError', message = 'We encountered an internal error. Please try again.', times = 1 } = input();
      fixtures.errorInBody.push({ code, message, times: Number(times) });
      return context.sendJson(200, {});
    }
    if (request.method === 'POST' && subpath === 'select-fault') {
      const { code = 'InternalError', message = 'We encountered an internal error. Please try again.' } = input();
      fixtures.selectFaults.push({ code, message });
      return context.sendJson(200, {});
    }
    if (request.method === 'GET' && subpath === 'sessions') {
      return context.sendJson(200, { sessions: Object.fromEntries(fixtures.sessionsOpened) });
    }
    return context.sendJson(404, { __type: 'ResourceNotFoundException', message: `no object-store control ${subpath}` });
  },

  reset() {
    defaults();
  },
};
