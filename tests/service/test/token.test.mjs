// The token service of the local service, driven over HTTPS as the driver's token client does: query-form
// bodies, XML answers and error documents; AssumeRole signed for "tokara", the web-identity exchange
// unsigned; the issued keys then sign calls to another service.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createHmac } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { request as httpsRequest } from 'node:https';
import { once } from 'node:events';
import { ALGORITHM, sha256Hex, signingKey } from '../src/sigv4.mjs';

const KEY = { accessKeyId: 'AKIDTOKENSOURCE', secretKey: 'token-source-secret' };
const ROLE = 'qrid:zuro:wardix::123456789012:role/reader';
const FORM = 'application/x-www-form-urlencoded';
let server;
let port;
let ca;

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
  ca = readFileSync(/\nca=(.*)\n/.exec(out)[1]);
  await control('credentials', KEY);
});

after(() => server.stdin.end());

function send({ method = 'POST', path = '/', headers = {}, body = '' }) {
  return new Promise((resolve, reject) => {
    const req = httpsRequest({ host: '127.0.0.1', port, method, path, headers, ca, servername: 'localhost' }, (res) => {
      const chunks = [];
      res.on('data', (chunk) => chunks.push(chunk));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, text: Buffer.concat(chunks).toString() }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

async function control(path, input, method = 'POST') {
  const reply = await send({ method, path: `/__control/${path}`, body: method === 'GET' ? '' : JSON.stringify(input ?? {}) });
  assert.equal(reply.status, 200, reply.text);
  return JSON.parse(reply.text || '{}');
}

// A POST of `body` signed with `key` for `service`.
function signedPost({ body, key = KEY, service = 'tokara', headers = {}, region = 'us-east-1' }) {
  const date = new Date().toISOString().replace(/[-:]/g, '').replace(/\.\d{3}/, '');
  const all = { host: `127.0.0.1:${port}`, 'x-vlr-date': date, ...headers };
  if (key.sessionToken) all['x-vlr-security-token'] = key.sessionToken;
  const names = Object.keys(all).sort();
  const canonical = ['POST', '/', '', names.map((name) => `${name}:${all[name]}\n`).join(''), names.join(';'),
    sha256Hex(body)].join('\n');
  const scope = `${date.slice(0, 8)}/${region}/${service}/zuro4_request`;
  const signature = createHmac('sha256', signingKey(key.secretKey, date.slice(0, 8), region, service))
    .update(`${ALGORITHM}\n${date}\n${scope}\n${sha256Hex(canonical)}`).digest('hex');
  all.authorization = `${ALGORITHM} Credential=${key.accessKeyId}/${scope}, SignedHeaders=${names.join(';')}, ` +
    `Signature=${signature}`;
  return send({ headers: all, body });
}

function form(action, fields) {
  const pairs = Object.entries(fields).map(([name, value]) => `${name}=${encodeURIComponent(value)}&`).join('');
  return `Action=${action}&${pairs}Version=2011-06-15`;
}

function xmlText(text, name) {
  return new RegExp(`<${name}>([^<]*)</${name}>`).exec(text)?.[1];
}

function jwt(claims) {
  const part = (object) => Buffer.from(JSON.stringify(object)).toString('base64url');
  return `${part({ alg: 'RS256', typ: 'JWT' })}.${part(claims)}.c2lnbmF0dXJl`;
}

test('AssumeRole signed for the token service issues keys that sign calls to other services', async () => {
  const reply = await signedPost({ body: form('AssumeRole', { RoleQrid: ROLE, RoleSessionName: 'odbc-1' }),
    headers: { 'content-type': FORM } });
  assert.equal(reply.status, 200, reply.text);
  assert.match(reply.headers['content-type'], /text\/xml/);
  assert.match(reply.text, /^<\?xml[^>]*>\n<AssumeRoleResponse xmlns="[^"]+"><AssumeRoleResult><Credentials>/);
  assert.equal(xmlText(reply.text, 'Qrid'), 'qrid:zuro:tokara::123456789012:assumed-role/reader/odbc-1');
  const expiry = Date.parse(xmlText(reply.text, 'Expiration'));
  assert.ok(Math.abs(expiry - Date.now() - 3600 * 1000) < 5000);
  assert.ok(xmlText(reply.text, 'RequestId'));

  const issued = { accessKeyId: xmlText(reply.text, 'AccessKeyId'), secretKey: xmlText(reply.text, 'SecretAccessKey'),
    sessionToken: xmlText(reply.text, 'SessionToken') };
  const identity = await signedPost({ key: issued, body: form('GetCallerIdentity', {}), headers: { 'content-type': FORM } });
  assert.equal(identity.status, 200, identity.text);
  assert.equal(xmlText(identity.text, 'Qrid'), 'qrid:zuro:tokara::123456789012:assumed-role/reader/odbc-1');

  // The issued keys are accepted for the query service too (its JSON 1.1 call reaches its module).
  const query = await signedPost({ key: issued, service: 'lumara', body: '{"WorkGroup":"primary"}',
    headers: { 'content-type': 'application/x-vlr-json-1.1', 'x-vlr-target': 'VelarinLumara.GetWorkGroup' } });
  assert.equal(query.status, 200, query.text);

  const requests = await control('token/requests', undefined, 'GET');
  assert.deepEqual(requests.slice(0, 2).map((r) => [r.action, r.signedBy]),
    [['AssumeRole', KEY.accessKeyId], ['GetCallerIdentity', issued.accessKeyId]]);
  assert.equal(requests[0].params.RoleSessionName, 'odbc-1');
});

test('refusals come back as the service\'s XML error documents', async () => {
  const cases = [
    ['unsigned AssumeRole', () => send({ headers: { 'content-type': FORM },
      body: form('AssumeRole', { RoleQrid: ROLE, RoleSessionName: 's1' }) }), 403, null],
    ['signed for another service', () => signedPost({ service: 'lumara', headers: { 'content-type': FORM },
      body: form('AssumeRole', { RoleQrid: ROLE, RoleSessionName: 's1' }) }), 403, null],
    ['missing session name', () => signedPost({ headers: { 'content-type': FORM },
      body: form('AssumeRole', { RoleQrid: ROLE }) }), 400, 'ValidationError'],
    ['bad session name', () => signedPost({ headers: { 'content-type': FORM },
      body: form('AssumeRole', { RoleQrid: ROLE, RoleSessionName: 'a b' }) }), 400, 'ValidationError'],
    ['duration out of range', () => signedPost({ headers: { 'content-type': FORM },
      body: form('AssumeRole', { RoleQrid: ROLE, RoleSessionName: 's1', DurationSeconds: '60' }) }), 400, 'ValidationError'],
    ['not a JWT', () => send({ headers: { 'content-type': FORM }, body: form('AssumeRoleWithWebIdentity',
      { RoleQrid: ROLE, RoleSessionName: 's1', WebIdentityToken: 'opaque' }) }), 400, 'InvalidIdentityToken'],
    ['expired JWT', () => send({ headers: { 'content-type': FORM }, body: form('AssumeRoleWithWebIdentity',
      { RoleQrid: ROLE, RoleSessionName: 's1', WebIdentityToken: jwt({ sub: 'u', exp: 1000 }) }) }), 400,
    'ExpiredTokenException'],
    ['unknown version', () => signedPost({ headers: { 'content-type': FORM },
      body: 'Action=GetCallerIdentity&Version=2000-01-01' }), 400, 'InvalidParameterValue'],
  ];
  for (const [name, call, status, code] of cases) {
    const reply = await call();
    assert.equal(reply.status, status, `${name}: ${reply.text}`);
    if (code) {
      assert.match(reply.text, /<ErrorResponse xmlns="[^"]+"><Error><Type>Sender<\/Type><Code>/, name);
      assert.equal(xmlText(reply.text, 'Code'), code, name);
      assert.ok(xmlText(reply.text, 'RequestId'), name);
    }
  }

  await control('token/configure', { error: { code: 'IDPCommunicationError', message: 'down', status: 400,
    operations: ['AssumeRoleWithWebIdentity'] } });
  const refused = await send({ headers: { 'content-type': FORM }, body: form('AssumeRoleWithWebIdentity',
    { RoleQrid: ROLE, RoleSessionName: 's1', WebIdentityToken: jwt({ sub: 'u' }) }) });
  assert.equal(xmlText(refused.text, 'Code'), 'IDPCommunicationError');
  assert.equal(xmlText(refused.text, 'Message'), 'down');
  await control('token/configure', { error: null });
});

test('the web-identity exchange is unsigned and answers with the token\'s subject and issuer', async () => {
  const token = jwt({ sub: 'user-7', iss: 'https://idp.example', aud: 'lumara', exp: Math.floor(Date.now() / 1000) + 600 });
  const reply = await send({ headers: { 'content-type': FORM }, body: form('AssumeRoleWithWebIdentity',
    { RoleQrid: ROLE, RoleSessionName: 'jwt-session', WebIdentityToken: token, DurationSeconds: '900' }) });
  assert.equal(reply.status, 200, reply.text);
  assert.equal(xmlText(reply.text, 'SubjectFromWebIdentityToken'), 'user-7');
  assert.equal(xmlText(reply.text, 'Provider'), 'https://idp.example');
  assert.equal(xmlText(reply.text, 'Audience'), 'lumara');
  const expiry = Date.parse(xmlText(reply.text, 'Expiration'));
  assert.ok(Math.abs(expiry - Date.now() - 900 * 1000) < 5000);

  await control('token/configure', { webIdentityTokens: ['only-this'] });
  const other = await send({ headers: { 'content-type': FORM }, body: form('AssumeRoleWithWebIdentity',
    { RoleQrid: ROLE, RoleSessionName: 'jwt-session', WebIdentityToken: token }) });
  assert.equal(xmlText(other.text, 'Code'), 'InvalidIdentityToken');
  await control('token/configure', { webIdentityTokens: null });
});
