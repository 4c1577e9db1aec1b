// The object store of the local service, driven over HTTPS as a client does: requests signed here (header
// signing and a presigned URL fetched by curl), objects read whole and by byte range, listings paged with
// continuation tokens, the error documents, region redirects and express sessions.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFile } from 'node:child_process';
import { createHash, createHmac } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { request as httpsRequest } from 'node:https';
import { once } from 'node:events';
import { promisify } from 'node:util';
import { ALGORITHM, canonicalQuery, sha256Hex, signingKey } from '../src/sigv4.mjs';
import { crcValue } from '../src/strova/checksums.mjs';

const KEY = { accessKeyId: 'AKIDOBJECTSTORE', secretKey: 'object-store-secret' };
const BUCKET = 'lumara-query-results';
let server;
let port;
let ca;
let caPath;

before(async () => {
  server = spawn(process.execPath, [new URL('../src/server.mjs', import.meta.url).pathname],
    { stdio: ['pipe', 'pipe', 'inherit'] });
  let out = '';
  const exited = once(server, 'exit').then(([code]) => { throw new Error(`the service ended with ${code}`); });
  while (!/\nca=.*\n/.test(out)) {
    const [chunk] = await Promise.race([once(server.stdout, 'data'), exited]);
    out += chunk;
  }
  exited.catch(() => {});
  port = Number(out.split('\n')[0]);
  caPath = /\nca=(.*)\n/.exec(out)[1];
  ca = readFileSync(caPath);
  await control('credentials', KEY);
});

after(() => server.stdin.end());

function send({ method = 'GET', path, headers = {}, body = Buffer.alloc(0) }) {
  return new Promise((resolve, reject) => {
    const req = httpsRequest({ host: '127.0.0.1', port, method, path, headers, ca, servername: 'localhost' }, (res) => {
      const chunks = [];
      res.on('data', (chunk) => chunks.push(chunk));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

async function control(path, input, method = 'POST') {
  const body = method === 'GET' ? Buffer.alloc(0) : Buffer.from(JSON.stringify(input ?? {}));
  const reply = await send({ method, path: `/__control/${path}`, body });
  assert.equal(reply.status, 200, reply.body.toString());
  return JSON.parse(reply.body.toString() || '{}');
}

function strictEncode(text) {
  return encodeURIComponent(text).replace(/[!'()*]/g, (c) => '%' + c.charCodeAt(0).toString(16).toUpperCase());
}

function longDate(now = new Date()) {
  return now.toISOString().replace(/[-:]/g, '').replace(/\.\d{3}/, '');
}

// A header-signed request (for "strova" unless told otherwise): `path` is the path and query as sent.
function signed({ method = 'GET', path, headers = {}, body = Buffer.alloc(0), region = 'us-east-1', key = KEY,
  host = `127.0.0.1:${port}`, service = 'strova' }) {
  const date = longDate();
  const all = { host, 'x-vlr-date': date, 'x-vlr-content-sha256': sha256Hex(body),
    ...(service === 'strova' ? { 'x-vlr-api-version': '2006-03-01' } : {}), ...headers };
  if (key.sessionToken) all['x-vlr-security-token'] = key.sessionToken;
  const names = Object.keys(all).map((name) => name.toLowerCase()).sort();
  const [rawPath, rawQuery = ''] = path.split('?');
  const canonical = [method, rawPath.split('/').map(strictEncode).join('/'), canonicalQuery(rawQuery),
    names.map((name) => `${name}:${all[name]}\n`).join(''), names.join(';'), all['x-vlr-content-sha256']].join('\n');
  const scope = `${date.slice(0, 8)}/${region}/${service}/zuro4_request`;
  const toSign = `${ALGORITHM}\n${date}\n${scope}\n${sha256Hex(canonical)}`;
  const signature = createHmac('sha256', signingKey(key.secretKey, date.slice(0, 8), region, service))
    .update(toSign).digest('hex');
  all.authorization = `${ALGORITHM} Credential=${key.accessKeyId}/${scope}, SignedHeaders=${names.join(';')}, ` +
    `Signature=${signature}`;
  return send({ method, path, headers: all, body });
}

function errorCode(reply) {
  return /<Code>([^<]*)<\/Code>/.exec(reply.body.toString())?.[1];
}

test('objects are stored, read whole and by byte range, and deleted', async () => {
  const body = Buffer.from(Array.from({ length: 5000 }, (_, i) => i % 251));
  const put = await signed({ method: 'PUT', path: `/${BUCKET}/r/a%20b.csv`, body,
    headers: { 'content-type': 'text/csv', 'x-vlr-meta-origin': 'test' } });
  assert.equal(put.status, 200, put.body.toString());

  const head = await signed({ method: 'HEAD', path: `/${BUCKET}/r/a%20b.csv` });
  assert.equal(head.status, 200);
  assert.equal(head.headers['content-length'], '5000');
  assert.equal(head.headers['x-vlr-meta-origin'], 'test');
  assert.equal(head.headers.etag, put.headers.etag);

  const whole = await signed({ path: `/${BUCKET}/r/a%20b.csv` });
  assert.equal(whole.status, 200);
  assert.ok(whole.body.equals(body));

  const ranges = [
    ['bytes=0-99', 0, 99],
    ['bytes=4990-', 4990, 4999],
    ['bytes=-10', 4990, 4999],
    ['bytes=4000-9999', 4000, 4999],
  ];
  for (const [range, start, end] of ranges) {
    const part = await signed({ path: `/${BUCKET}/r/a%20b.csv`, headers: { range } });
    assert.equal(part.status, 206, range);
    assert.equal(part.headers['content-range'], `bytes ${start}-${end}/5000`, range);
    assert.equal(sha256Hex(part.body), sha256Hex(body.subarray(start, end + 1)), range);
  }
  const beyond = await signed({ path: `/${BUCKET}/r/a%20b.csv`, headers: { range: 'bytes=5000-' } });
  assert.equal(beyond.status, 416);
  assert.equal(errorCode(beyond), 'InvalidRange');

  assert.equal((await signed({ method: 'DELETE', path: `/${BUCKET}/r/a%20b.csv` })).status, 204);
  assert.equal(errorCode(await signed({ path: `/${BUCKET}/r/a%20b.csv` })), 'NoSuchKey');
});

test('the cyclic redundancy checks give their published check values', () => {
  const check = Buffer.from('123456789');
  assert.equal(crcValue('crc32', check), 0xcbf43926n);
  assert.equal(crcValue('crc32c', check), 0xe3069283n);
  assert.equal(crcValue('crc64nvme', check), 0xae8b14860a799888n);
  assert.equal(crcValue('crc64nvme', Buffer.alloc(0)), 0n);
});

// A "zuro-chunked" upload of `body` in chunks of `chunkSize` bytes whose trailer carries `checksum`.
function chunkedUpload(path, body, { algorithm, checksum, chunkSize = 1000, decodedLength = body.length }) {
  const pieces = [];
  for (let start = 0; start < body.length; start += chunkSize) {
    const chunk = body.subarray(start, start + chunkSize);
    pieces.push(Buffer.from(`${chunk.length.toString(16).toUpperCase()}\r\n`), chunk, Buffer.from('\r\n'));
  }
  pieces.push(Buffer.from(`0\r\nx-vlr-checksum-${algorithm}:${checksum}\r\n\r\n`));
  return signed({ method: 'PUT', path, body: Buffer.concat(pieces), headers: {
    'content-encoding': 'zuro-chunked', 'x-vlr-trailer': `x-vlr-checksum-${algorithm}`,
    'x-vlr-decoded-content-length': String(decodedLength),
    'x-vlr-content-sha256': 'STREAMING-UNSIGNED-PAYLOAD-TRAILER' } });
}

test('uploads are checked against their checksums, in a header or in the trailer of a zuro-chunked body', async () => {
  const body = Buffer.from(Array.from({ length: 2500 }, (_, i) => (i * 7) % 256));
  const crc64 = (bytes) => {
    const value = Buffer.alloc(8);
    value.writeBigUInt64BE(crcValue('crc64nvme', bytes));
    return value.toString('base64');
  };
  const path = `/${BUCKET}/sums/trailer.bin`;
  const accepted = await chunkedUpload(path, body, { algorithm: 'crc64nvme', checksum: crc64(body) });
  assert.equal(accepted.status, 200, accepted.body.toString());
  assert.equal(accepted.headers['x-vlr-checksum-crc64nvme'], crc64(body));
  assert.ok((await signed({ path })).body.equals(body));

  const corrupted = Buffer.from(body);
  corrupted[1200] ^= 1;
  const cases = [
    ['a checksum of other bytes', { algorithm: 'crc64nvme', checksum: crc64(corrupted) }, 400, 'BadDigest'],
    ['a length other than the bytes framed', { algorithm: 'crc64nvme', checksum: crc64(body), decodedLength: 2499 },
      400, 'IncompleteBody'],
    ['an algorithm the store does not know', { algorithm: 'md4', checksum: 'AAAA' }, 400, 'InvalidRequest'],
  ];
  for (const [what, options, status, code] of cases) {
    const refused = await chunkedUpload(`/${BUCKET}/sums/refused.bin`, body, options);
    assert.equal(refused.status, status, what);
    assert.equal(errorCode(refused), code, what);
  }
  const digest = /<Message>([^<]*)<\/Message>/.exec(
    (await chunkedUpload(`/${BUCKET}/sums/refused.bin`, body, cases[0][1])).body.toString())[1];
  assert.equal(digest, 'The CRC64NVME you specified did not match the calculated checksum.');
  assert.equal(errorCode(await signed({ path: `/${BUCKET}/sums/refused.bin` })), 'NoSuchKey');

  const sha256 = createHash('sha256').update(body).digest('base64');
  const inHeader = await signed({ method: 'PUT', path: `/${BUCKET}/sums/header.bin`, body,
    headers: { 'x-vlr-checksum-sha256': sha256 } });
  assert.equal(inHeader.status, 200, inHeader.body.toString());
  const wrongHeader = await signed({ method: 'PUT', path: `/${BUCKET}/sums/header.bin`, body: corrupted,
    headers: { 'x-vlr-checksum-sha256': sha256 } });
  assert.equal(errorCode(wrongHeader), 'BadDigest');
  assert.ok((await signed({ path: `/${BUCKET}/sums/header.bin` })).body.equals(body));
});

test('keys are kept byte for byte: empty segments name other objects', async () => {
  await signed({ method: 'PUT', path: `/${BUCKET}/k/a//b.csv`, body: Buffer.from('double') });
  await signed({ method: 'PUT', path: `/${BUCKET}/k/a/b.csv`, body: Buffer.from('single') });
  assert.equal((await signed({ path: `/${BUCKET}/k/a//b.csv` })).body.toString(), 'double');
  assert.equal((await signed({ path: `/${BUCKET}/k/a/b.csv` })).body.toString(), 'single');
});

test('virtual-host-style addressing reaches the same objects', async () => {
  await signed({ method: 'PUT', path: `/${BUCKET}/v/one.csv`, body: Buffer.from('one') });
  const reply = await signed({ path: '/v/one.csv', host: `${BUCKET}.localhost:${port}` });
  assert.equal(reply.status, 200, reply.body.toString());
  assert.equal(reply.body.toString(), 'one');
});

test('a large object of a declared length reports its length and serves ranges near its end', async () => {
  const size = 5 * 1024 ** 3;
  await control('object-store/objects', { bucket: BUCKET, key: 'big/zeros.bin', size });
  const head = await signed({ method: 'HEAD', path: `/${BUCKET}/big/zeros.bin` });
  assert.equal(head.headers['content-length'], String(size));
  const tail = await signed({ path: `/${BUCKET}/big/zeros.bin`, headers: { range: 'bytes=-16' } });
  assert.equal(tail.headers['content-range'], `bytes ${size - 16}-${size - 1}/${size}`);
  assert.ok(tail.body.equals(Buffer.alloc(16)));
});

test('listings page with continuation tokens and group by delimiter', async () => {
  const keys = ['list/a.csv', 'list/b.csv', 'list/c.csv', 'list/d/1.csv', 'list/d/2.csv', 'list/e.csv'];
  for (const key of keys) await signed({ method: 'PUT', path: `/${BUCKET}/${key}`, body: Buffer.from(key) });

  const seen = [];
  let token;
  let pages = 0;
  do {
    const query = `list-type=2&prefix=list%2F&max-keys=4${token ? `&continuation-token=${token}` : ''}`;
    const page = await signed({ path: `/${BUCKET}?${query}` });
    assert.equal(page.status, 200, page.body.toString());
    const text = page.body.toString();
    seen.push(...[...text.matchAll(/<Key>([^<]*)<\/Key>/g)].map((m) => m[1]));
    token = /<NextContinuationToken>([^<]*)</.exec(text)?.[1];
    assert.equal(/<IsTruncated>(\w+)</.exec(text)[1], String(token !== undefined));
    pages += 1;
  } while (token);
  assert.deepEqual(seen, keys);
  assert.equal(pages, 2);

  const grouped = (await signed({ path: `/${BUCKET}?list-type=2&prefix=list%2F&delimiter=%2F` })).body.toString();
  assert.deepEqual([...grouped.matchAll(/<Prefix>([^<]*)<\/Prefix>/g)].map((m) => m[1]), ['list/', 'list/d/']);
  assert.ok(!grouped.includes('<Key>list/d/1.csv</Key>'));

  const none = (await signed({ path: `/${BUCKET}?list-type=2&prefix=list%2F&max-keys=0` })).body.toString();
  assert.match(none, /<KeyCount>0<\/KeyCount>.*<IsTruncated>true<\/IsTruncated>/);
  assert.ok(!none.includes('NextContinuationToken'));

  const bad = await signed({ path: `/${BUCKET}?list-type=2&continuation-token=%21%21` });
  assert.equal(errorCode(bad), 'InvalidArgument');
});

test('errors: missing bucket and key, an error inside a 200 reply, a redirect to the bucket region', async () => {
  const cases = [
    [{ path: '/no-such-bucket/x.csv' }, 404, 'NoSuchBucket', 'The specified bucket does not exist.'],
    [{ path: `/${BUCKET}/missing.csv` }, 404, 'NoSuchKey', 'The specified key does not exist.'],
  ];
  for (const [request, status, code, message] of cases) {
    const reply = await signed(request);
    assert.equal(reply.status, status, code);
    assert.equal(errorCode(reply), code);
    assert.match(reply.body.toString(), new RegExp(`<Message>${message}</Message>`));
  }
  const head = await signed({ method: 'HEAD', path: `/${BUCKET}/missing.csv` });
  assert.equal(head.status, 404);
  assert.equal(head.body.length, 0);

  await control('object-store/error-in-body', { code: 'NoSuchKey', message: 'gone', times: 1 });
  const inBody = await signed({ path: `/${BUCKET}/v/one.csv` });
  assert.equal(inBody.status, 200);
  assert.equal(errorCode(inBody), 'NoSuchKey');
  assert.equal((await signed({ path: `/${BUCKET}/v/one.csv` })).body.toString(), 'one');

  const created = await signed({ method: 'PUT', path: '/made-here' });
  assert.equal(created.status, 200, created.body.toString());
  assert.equal(errorCode(await signed({ method: 'PUT', path: '/made-here' })), 'BucketAlreadyOwnedByYou');

  await control('object-store/buckets', { name: 'west-bucket', region: 'eu-west-9' });
  const moved = await signed({ path: '/west-bucket/x.csv' });
  assert.equal(moved.status, 301);
  assert.equal(moved.headers['x-vlr-bucket-region'], 'eu-west-9');
  assert.match(moved.body.toString(), /<Code>PermanentRedirect<\/Code>.*<Region>eu-west-9<\/Region>/);
  assert.equal(errorCode(await signed({ path: '/west-bucket/x.csv', region: 'eu-west-9' })), 'NoSuchKey');
});

test('unsigned and wrongly signed requests are refused', async () => {
  assert.equal((await send({ path: `/${BUCKET}/v/one.csv`, headers: { 'x-vlr-api-version': '2006-03-01' } })).status, 403);
  const wrong = await signed({ path: `/${BUCKET}/v/one.csv`, key: { ...KEY, secretKey: 'not-it' } });
  assert.equal(wrong.status, 403);
});

test('express buckets take requests signed with a session that CreateSession opened', async () => {
  await control('object-store/buckets', { name: 'fast--x-strova', express: true });
  await control('object-store/objects', { bucket: 'fast--x-strova', key: 'e.csv', body: 'express' });
  assert.equal(errorCode(await signed({ path: '/fast--x-strova/e.csv' })), 'AccessDenied');

  const session = await signed({ path: '/fast--x-strova?session' });
  assert.equal(session.status, 200, session.body.toString());
  const text = session.body.toString();
  const field = (name) => new RegExp(`<${name}>([^<]*)</${name}>`).exec(text)[1];
  const sessionKey = { accessKeyId: field('AccessKeyId'), secretKey: field('SecretAccessKey') };
  assert.ok(!Number.isNaN(Date.parse(field('Expiration'))));

  const read = await signed({ path: '/fast--x-strova/e.csv', key: sessionKey,
    headers: { 'x-vlr-strovasession-token': field('SessionToken') } });
  assert.equal(read.status, 200, read.body.toString());
  assert.equal(read.body.toString(), 'express');
  const forged = await signed({ path: '/fast--x-strova/e.csv', key: sessionKey,
    headers: { 'x-vlr-strovasession-token': 'not-the-token' } });
  assert.equal(errorCode(forged), 'InvalidToken');
  const badSignature = await signed({ path: '/fast--x-strova/e.csv', key: { ...sessionKey, secretKey: 'x' },
    headers: { 'x-vlr-strovasession-token': field('SessionToken') } });
  assert.equal(errorCode(badSignature), 'SignatureDoesNotMatch');
  assert.deepEqual((await control('object-store/sessions', undefined, 'GET')).sessions, { 'fast--x-strova': 1 });
  assert.equal(errorCode(await signed({ path: `/${BUCKET}?session` })), 'InvalidRequest');
});

test('curl fetches a presigned URL', async () => {
  await signed({ method: 'PUT', path: `/${BUCKET}/p/presigned.csv`, body: Buffer.from('a,b\n1,2\n') });
  const date = longDate();
  const scope = `${date.slice(0, 8)}/us-east-1/strova/zuro4_request`;
  const path = `/${BUCKET}/p/presigned.csv`;
  const query = [`X-Vlr-Algorithm=${ALGORITHM}`, `X-Vlr-Credential=${strictEncode(`${KEY.accessKeyId}/${scope}`)}`,
    `X-Vlr-Date=${date}`, 'X-Vlr-Expires=300', 'X-Vlr-SignedHeaders=host'].join('&');
  const canonical = ['GET', path.split('/').map(strictEncode).join('/'), canonicalQuery(query),
    `host:127.0.0.1:${port}\n`, 'host', 'UNSIGNED-PAYLOAD'].join('\n');
  const toSign = `${ALGORITHM}\n${date}\n${scope}\n${createHash('sha256').update(canonical).digest('hex')}`;
  const signature = createHmac('sha256', signingKey(KEY.secretKey, date.slice(0, 8), 'us-east-1', 'strova'))
    .update(toSign).digest('hex');
  const url = `https://127.0.0.1:${port}${path}?${query}&X-Vlr-Signature=${signature}`;
  const curl = promisify(execFile);
  const ok = await curl('curl', ['-sS', '--fail', '--cacert', caPath, url]);
  assert.equal(ok.stdout, 'a,b\n1,2\n');
  const tampered = await curl('curl', ['-sS', '-o', '/dev/null', '-w', '%{http_code}', '--cacert', caPath,
    url.replace('X-Vlr-Expires=300', 'X-Vlr-Expires=301')]);
  assert.equal(tampered.stdout, '403');
});

async function queryCall(operation, input) {
  const reply = await signed({ method: 'POST', path: '/', service: 'lumara', body: Buffer.from(JSON.stringify(input)),
    headers: { 'x-vlr-target': `VelarinLumara.${operation}`, 'content-type': 'application/x-vlr-json-1.1' } });
  assert.equal(reply.status, 200, reply.body.toString());
  return JSON.parse(reply.body.toString());
}

test('a query of a work group that keeps results in object storage writes its CSV result object there', async () => {
  const sql = `SELECT * FROM (VALUES (1, 'plain', NULL), (2, 'with "quotes", comma', ''), (3, 'line\nfeed', 'x'))
    t(id, text, maybe) ORDER BY id`;
  const cases = [
    ['duckdb-bucket', sql, '"id","text","maybe"\n"1","plain",\n"2","with ""quotes"", comma",""\n' +
      '"3","line\nfeed","x"\n'],
    ['trino-bucket', 'SELECT 1 AS one', '"one"\n"1"\n'],
    // A text result: no header row, each line its tab-separated cells as they are (its first line checked).
    ['trino-bucket', 'DESCRIBE people', 'id\tINTEGER\tNO\tPRI\t\t\n'],
  ];
  for (const [workGroup, query, expected] of cases) {
    const { QueryExecutionId } = await queryCall('StartQueryExecution', { QueryString: query, WorkGroup: workGroup });
    let execution;
    for (let tries = 0; tries < 200; tries += 1) {
      ({ QueryExecution: execution } = await queryCall('GetQueryExecution', { QueryExecutionId }));
      if (execution.Status.State !== 'QUEUED' && execution.Status.State !== 'RUNNING') break;
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
    assert.equal(execution.Status.State, 'SUCCEEDED', workGroup);
    const [, bucket, key] = /^strova:\/\/([^/]+)\/(.+)$/.exec(execution.ResultConfiguration.OutputLocation);
    const object = await signed({ path: `/${bucket}/${key}` });
    assert.equal(object.status, 200, object.body.toString());
    const text = object.body.toString();
    assert.equal(key.endsWith('.txt') ? text.slice(0, expected.length) : text, expected, query);
  }
});

test('configuration documents are kept per bucket, object, kind and identifier', async () => {
  const tagging = '<Tagging><TagSet><Tag><Key>team</Key><Value>ops</Value></Tag></TagSet></Tagging>';
  // A PUT naming a sub-resource of an existing bucket stores a document; it creates no bucket.
  assert.equal((await signed({ method: 'PUT', path: `/${BUCKET}?tagging`, body: Buffer.from(tagging) })).status, 200);
  assert.equal((await signed({ path: `/${BUCKET}?tagging` })).body.toString(), tagging);
  assert.equal(errorCode(await signed({ path: `/${BUCKET}?lifecycle` })), 'NoSuchLifecycleConfiguration');
  assert.equal(errorCode(await signed({ method: 'PUT', path: `/${BUCKET}/no/such.csv?tagging`, body: Buffer.from(tagging) })),
    'NoSuchKey');

  for (const id of ['a', 'b']) {
    const document = `<MetricsConfiguration><Id>${id}</Id></MetricsConfiguration>`;
    assert.equal((await signed({ method: 'PUT', path: `/${BUCKET}?metrics&id=${id}`, body: Buffer.from(document) })).status, 200);
  }
  assert.match((await signed({ path: `/${BUCKET}?metrics&id=b` })).body.toString(), /<Id>b<\/Id>/);
  const listing = (await signed({ path: `/${BUCKET}?metrics` })).body.toString();
  assert.match(listing, /^<ListMetricsConfigurationsResult><MetricsConfiguration><Id>a<\/Id>.*<Id>b<\/Id>.*<IsTruncated>false/);
  assert.equal(errorCode(await signed({ method: 'DELETE', path: `/${BUCKET}?metrics` })), 'InvalidArgument');
  assert.equal((await signed({ method: 'DELETE', path: `/${BUCKET}?metrics&id=a` })).status, 204);
  assert.equal(errorCode(await signed({ path: `/${BUCKET}?metrics&id=a` })), 'NoSuchConfiguration');
});

test('access lists are read: a grantee kind must be an attribute of the declared schema-instance namespace', async () => {
  const policy = (granteeStartTag) => Buffer.from('<AccessControlPolicy><AccessControlList><Grant>' +
    `${granteeStartTag}<URI>http://acs.example/groups/global/AllUsers</URI></Grantee>` +
    '<Permission>READ</Permission></Grant></AccessControlList></AccessControlPolicy>');
  const xsi = 'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"';
  // A fresh bucket grants its owner full control.
  assert.match((await signed({ path: `/${BUCKET}?acl` })).body.toString(),
    /<Grantee xmlns:xsi="[^"]+" xsi:type="CanonicalUser"><ID>\w+<\/ID><\/Grantee><Permission>FULL_CONTROL</);
  for (const refused of ['<Grantee xsi:type="Group">', '<Grantee>', `<Grantee ${xsi} type="Group">`,
    `<Grantee xmlns:xsi="urn:other" xsi:type="Group">`, `<Grantee ${xsi} xsi:type="CanonicalUser">`]) {
    assert.equal(errorCode(await signed({ method: 'PUT', path: `/${BUCKET}?acl`, body: policy(refused) })),
      'MalformedACLError', refused);
  }
  // Another prefix bound to the same namespace is the same attribute.
  const accepted = policy('<Grantee xmlns:i="http://www.w3.org/2001/XMLSchema-instance" i:type="Group">');
  assert.equal((await signed({ method: 'PUT', path: `/${BUCKET}?acl`, body: accepted })).status, 200);
  assert.match((await signed({ path: `/${BUCKET}?acl` })).body.toString(),
    new RegExp(`<Grant><Grantee ${xsi} xsi:type="Group"><URI>http://acs.example/groups/global/AllUsers</URI></Grantee>` +
      '<Permission>READ</Permission></Grant></AccessControlList>'));
});
