// The local identity providers, driven over HTTPS as the driver's sign-in flows drive them: each road ends
// in a SAML response, an ID token or redeemed keys, and the keys that come of it sign a query-service call,
// so the whole chain holds.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createHash, createHmac, randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { request as httpsRequest } from 'node:https';
import { once } from 'node:events';
import { ALGORITHM, sha256Hex, signingKey } from '../src/sigv4.mjs';
import { SAML_PRINCIPAL, SAML_ROLE } from '../src/identity/saml_documents.mjs';

const FORM = 'application/x-www-form-urlencoded';
const JSON_TYPE = 'application/json; charset=utf-8';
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
});

after(() => server.stdin.end());

beforeEach(() => control('reset'));

function send({ method = 'GET', path = '/', headers = {}, body = '' }) {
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

const postJson = (path, object, headers = {}) => send({ method: 'POST', path, body: JSON.stringify(object),
  headers: { 'content-type': JSON_TYPE, accept: 'application/json', ...headers } });
const postForm = (path, fields, headers = {}) => send({ method: 'POST', path,
  body: new URLSearchParams(fields).toString(), headers: { 'content-type': `${FORM}; charset=utf-8`, ...headers } });

function xmlText(text, name) {
  return new RegExp(`<${name}>([^<]*)</${name}>`).exec(text)?.[1];
}

function inputValue(page, name) {
  return new RegExp(`name="${name}"[^>]*value="([^"]*)"`).exec(page)?.[1];
}

function formAction(page) {
  return /<form[^>]*action="([^"]*)"/.exec(page)?.[1];
}

function claims(jwt) {
  return JSON.parse(Buffer.from(jwt.split('.')[1], 'base64url').toString('utf8'));
}

// A query-service call signed with `key`: 200 proves the service accepts the keys.
function signedQueryCall(key) {
  const body = '{"WorkGroup":"primary"}';
  const date = new Date().toISOString().replace(/[-:]/g, '').replace(/\.\d{3}/, '');
  const all = { host: `127.0.0.1:${port}`, 'x-vlr-date': date, 'content-type': 'application/x-vlr-json-1.1',
    'x-vlr-target': 'VelarinLumara.GetWorkGroup' };
  if (key.sessionToken) all['x-vlr-security-token'] = key.sessionToken;
  const names = Object.keys(all).sort();
  const canonical = ['POST', '/', '', names.map((name) => `${name}:${all[name]}\n`).join(''), names.join(';'),
    sha256Hex(body)].join('\n');
  const scope = `${date.slice(0, 8)}/us-east-1/lumara/zuro4_request`;
  const signature = createHmac('sha256', signingKey(key.secretKey, date.slice(0, 8), 'us-east-1', 'lumara'))
    .update(`${ALGORITHM}\n${date}\n${scope}\n${sha256Hex(canonical)}`).digest('hex');
  all.authorization = `${ALGORITHM} Credential=${key.accessKeyId}/${scope}, SignedHeaders=${names.join(';')}, ` +
    `Signature=${signature}`;
  return send({ method: 'POST', headers: all, body });
}

// The SAML response traded at the token service, and the keys it gave used for a query call.
async function assumeAndQuery(samlResponse, role = SAML_ROLE, principal = SAML_PRINCIPAL) {
  const reply = await postForm('/', { Action: 'AssumeRoleWithSAML', RoleQrid: role, PrincipalQrid: principal,
    SAMLAssertion: samlResponse, Version: '2011-06-15' });
  if (reply.status !== 200) return reply;
  const key = { accessKeyId: xmlText(reply.text, 'AccessKeyId'), secretKey: xmlText(reply.text, 'SecretAccessKey'),
    sessionToken: xmlText(reply.text, 'SessionToken') };
  const query = await signedQueryCall(key);
  assert.equal(query.status, 200, query.text);
  return reply;
}

test('Okta: a plain sign-in, its one-time application page, and a role the token service grants', async () => {
  const authn = await postJson('/api/v1/authn', { username: 'okta-user', password: 'okta-password' });
  assert.equal(authn.status, 200, authn.text);
  const { status, sessionToken } = JSON.parse(authn.text);
  assert.equal(status, 'SUCCESS');

  const page = await send({ path: `/home/lumara_odbc/exk1app?onetimetoken=${sessionToken}` });
  assert.equal(page.status, 200);
  const written = inputValue(page.text, 'SAMLResponse');
  assert.match(written, /&#x2b;/);
  assert.match(written, /&#x3d;$/);
  const saml = written.replace(/&#x2b;/g, '+').replace(/&#x3d;/g, '=');
  assert.equal((await assumeAndQuery(saml)).status, 200);
  // The role must be one the assertion grants.
  const refused = await assumeAndQuery(saml, 'qrid:zuro:wardix::123456789012:role/other');
  assert.equal(refused.status, 403);
  assert.equal(xmlText(refused.text, 'Code'), 'AccessDenied');

  // The session token is good once.
  const again = await send({ path: `/home/lumara_odbc/exk1app?onetimetoken=${sessionToken}` });
  assert.equal(inputValue(again.text, 'SAMLResponse'), undefined);
  const wrong = await postJson('/api/v1/authn', { username: 'okta-user', password: 'nope' });
  assert.equal(wrong.status, 401);
  assert.equal(JSON.parse(wrong.text).errorCode, 'E0000004');
});

test('Okta factors: a push that keeps waiting, SMS after its challenge, TOTP with the right code', async () => {
  const start = async (username) => JSON.parse((await postJson('/api/v1/authn', { username, password: 'okta-password' })).text);

  const push = await start('push-user');
  assert.equal(push.status, 'MFA_REQUIRED');
  const pushFactor = push._embedded.factors.find((factor) => factor.factorType === 'push');
  for (let poll = 0; poll < 3; poll += 1) {
    const answer = JSON.parse((await postJson(new URL(pushFactor._links.verify.href).pathname,
      { stateToken: push.stateToken })).text);
    assert.deepEqual([answer.status, answer.factorResult], ['MFA_CHALLENGE', 'WAITING']);
  }

  const sms = await start('sms-user');
  const smsPath = new URL(sms._embedded.factors[0]._links.verify.href).pathname;
  assert.equal(JSON.parse((await postJson(smsPath, { stateToken: sms.stateToken })).text).status, 'MFA_CHALLENGE');
  const smsDone = JSON.parse((await postJson(smsPath, { passCode: '123456', stateToken: sms.stateToken })).text);
  assert.equal(smsDone.status, 'SUCCESS');
  assert.ok(smsDone.sessionToken);

  const totp = await start('totp-user');
  assert.deepEqual(totp._embedded.factors.map((factor) => factor.provider), ['GOOGLE', 'OKTA']);
  const totpPath = new URL(totp._embedded.factors[1]._links.verify.href).pathname;
  assert.equal((await postJson(totpPath, { passCode: '000000', stateToken: totp.stateToken })).status, 403);
  assert.equal(JSON.parse((await postJson(totpPath, { passCode: '123456', stateToken: totp.stateToken })).text).status,
    'SUCCESS');
  // A state token or passcode sent as anything but a JSON string is refused, as a body built wrongly would be.
  assert.equal((await postJson(totpPath, { passCode: 123456, stateToken: totp.stateToken })).status, 400);
});

test('Okta enrolment: the factor is enrolled, its QR page opens and its first code activates it', async () => {
  await control('identity_okta/configure', { users: { 'enrol-user': { password: 'p', status: 'MFA_ENROLL',
    passCode: '654321', stateToken: '12345' } } });
  const authn = JSON.parse((await postJson('/api/v1/authn', { username: 'enrol-user', password: 'p' })).text);
  assert.deepEqual([authn.status, authn.stateToken], ['MFA_ENROLL', '12345']);
  // The numeric-looking state token must travel as a string, the SMS profile as an object.
  const cases = [
    [{ stateToken: 12345, factorType: 'token:software:totp', provider: 'GOOGLE' }, 400],
    [{ stateToken: '12345', factorType: 'sms', provider: 'OKTA', profile: '{"phoneNumber":"+1"}' }, 400],
    [{ stateToken: '12345', factorType: 'sms', provider: 'OKTA', profile: { phoneNumber: '+1 555 "0100"' } }, 200],
  ];
  for (const [body, status] of cases) {
    assert.equal((await postJson('/api/v1/authn/factors', body)).status, status, JSON.stringify(body));
  }
  const enrolled = JSON.parse((await postJson('/api/v1/authn/factors',
    { stateToken: '12345', factorType: 'token:software:totp', provider: 'GOOGLE' })).text);
  assert.equal(enrolled.status, 'MFA_ENROLL_ACTIVATE');
  const qr = new URL(enrolled._embedded.factor._embedded.activation._links.qrcode.href);
  assert.equal((await send({ path: qr.pathname })).status, 200);
  const next = new URL(enrolled._links.next.href).pathname;
  const done = JSON.parse((await postJson(next, { passCode: '654321', stateToken: '12345' })).text);
  assert.equal(done.status, 'SUCCESS');
  const recorded = await control('identity_okta/requests', undefined, 'GET');
  assert.ok(recorded.some((entry) => entry.qrOpened === true));
});

test('ADFS and Ping: the login form, its cookie and the posted fields give the SAML response', async () => {
  const signOn = '/adfs/ls/IdpInitiatedSignOn.aspx?loginToRp=urn%3Avelarin%3Awebservices';
  const login = await send({ path: signOn });
  const cookie = login.headers['set-cookie'][0].split(';')[0];
  const action = formAction(login.text);
  assert.match(action, /^\/adfs\/ls\//);
  const credentials = { username: 'idp-user@example.com', password: 'idp pass&word+1' };
  const cases = [
    ['no cookie', {}, credentials, false],
    ['wrong password', { cookie }, { ...credentials, password: 'x' }, false],
    ['cookie and user', { cookie }, credentials, true],
  ];
  for (const [name, headers, fields, signedIn] of cases) {
    const answer = await postForm(action, fields, headers);
    assert.equal(answer.status, 200, name);
    assert.equal(inputValue(answer.text, 'SAMLResponse') !== undefined, signedIn, name);
    if (signedIn) assert.equal((await assumeAndQuery(inputValue(answer.text, 'SAMLResponse'))).status, 200);
  }
  const [first] = await control('identity_forms/requests', undefined, 'GET');
  assert.equal(first.relyingParty, 'urn:velarin:webservices');

  const start = '/idp/startSSO.ping?PartnerSpId=urn%3Avelarin%3Asp';
  const page = await send({ path: start });
  const pf = page.headers['set-cookie'][0].split(';')[0];
  assert.equal(inputValue(page.text, 'pf.adapterId'), 'form1');
  const fields = { 'pf.username': credentials.username, 'pf.pass': credentials.password };
  assert.equal(inputValue((await postForm(start, fields, { cookie: pf })).text, 'SAMLResponse'), undefined);
  const answer = await postForm(start, { ...fields, 'pf.adapterId': 'form1' }, { cookie: pf });
  assert.equal((await assumeAndQuery(inputValue(answer.text, 'SAMLResponse'))).status, 200);
});

test('SAML browser login posts the response and the relay state to the loopback callback', async () => {
  const acs = 'http://localhost:7890/lumara';
  const page = await send({ path: `/saml/login?acs=${encodeURIComponent(acs)}&RelayState=st-1` });
  assert.equal(formAction(page.text), acs);
  assert.equal(inputValue(page.text, 'RelayState'), 'st-1');
  const lines = inputValue(page.text, 'SAMLResponse');
  assert.match(lines, /\r\n/);
  assert.equal((await assumeAndQuery(lines.replace(/\r\n/g, ''))).status, 200);
  await control('identity_forms/configure', { relayState: 'forged' });
  assert.equal(inputValue((await send({ path: `/saml/login?acs=${encodeURIComponent(acs)}&RelayState=st-1` })).text,
    'RelayState'), 'forged');
  assert.equal((await send({ path: '/saml/login?acs=https%3A%2F%2Fevil.example%2F' })).status, 400);
});

function azureRepair(token) {
  const standard = token.replace(/-/g, '+').replace(/_/g, '/');
  return standard + '='.repeat((4 - (standard.length % 4)) % 4);
}

function wrapResponse(assertion) {
  return Buffer.from('<samlp:Response xmlns:samlp="urn:oasis:names:tc:SAML:2.0:protocol"><samlp:Status>' +
    `<samlp:StatusCode Value="urn:oasis:names:tc:SAML:2.0:status:Success"/></samlp:Status>${assertion}` +
    '</samlp:Response>').toString('base64');
}

test('Azure AD: the password grant and the browser code grant give a base64url SAML 2 token', async () => {
  const fields = { grant_type: 'password', requested_token_type: 'urn:ietf:params:oauth:token-type:saml2',
    username: 'azure-user@example.com', password: 'azure pass+word 1', client_id: 'client-7f3e',
    client_secret: 'client secret/1', resource: 'client-7f3e' };
  const granted = await postForm('/my%20tenant/oauth2/token', fields, { accept: 'application/json' });
  assert.equal(granted.status, 200, granted.text);
  const token = JSON.parse(granted.text).access_token;
  assert.match(token, /[-_]/);
  const assertion = Buffer.from(azureRepair(token), 'base64').toString('utf8');
  assert.equal((await assumeAndQuery(wrapResponse(assertion))).status, 200);
  const [recorded] = await control('identity_azure/requests', undefined, 'GET');
  assert.deepEqual([recorded.rawPath, recorded.tenant], ['/my%20tenant/oauth2/token', 'my tenant']);
  for (const change of [{ password: 'x' }, { client_secret: 'x' }]) {
    assert.equal((await postForm('/t/oauth2/token', { ...fields, ...change })).status, 401);
  }
  assert.equal((await postForm('/t/oauth2/token', { ...fields, resource: 'other' })).status, 400);

  const verifier = randomBytes(32).toString('base64url');
  const challenge = createHash('sha256').update(verifier).digest('base64url');
  const redirect = 'http://localhost:41234/lumara';
  const query = new URLSearchParams({ client_id: 'client-7f3e', response_type: 'code', redirect_uri: redirect,
    response_mode: 'form_post', scope: 'openid', code_challenge: challenge, code_challenge_method: 'S256',
    state: 'st-9' });
  const page = await send({ path: `/t/oauth2/authorize?${query}` });
  assert.equal(formAction(page.text), redirect);
  assert.equal(inputValue(page.text, 'state'), 'st-9');
  const redeem = { grant_type: 'authorization_code', requested_token_type: 'urn:ietf:params:oauth:token-type:saml2',
    scope: 'openid', client_id: 'client-7f3e', code: inputValue(page.text, 'code'), redirect_uri: redirect,
    resource: 'client-7f3e' };
  assert.equal((await postForm('/t/oauth2/token', { ...redeem, code_verifier: 'wrong' })).status, 401);
  // The refused attempt used the code up, as Azure AD does.
  const second = await send({ path: `/t/oauth2/authorize?${query}` });
  const code = await postForm('/t/oauth2/token', { ...redeem, code: inputValue(second.text, 'code'), code_verifier: verifier });
  assert.equal(code.status, 200, code.text);
});

test('OIDC provider: discovery, the code grant with its S256 check, and the refresh grant', async () => {
  const configuration = JSON.parse((await send({ path: '/oidc/.well-known/openid-configuration' })).text);
  assert.deepEqual(configuration.code_challenge_methods_supported, ['S256']);
  const verifier = randomBytes(32).toString('base64url');
  const redirect = 'http://localhost:7890/lumara';
  const authorize = async () => {
    const query = new URLSearchParams({ client_id: 'oidc-client', code_challenge:
      createHash('sha256').update(verifier).digest('base64url'), code_challenge_method: 'S256',
    redirect_uri: redirect, response_type: 'code', scope: 'openid email offline_access', state: 'st-3' });
    const reply = await send({ path: `${new URL(configuration.authorization_endpoint).pathname}?${query}` });
    assert.equal(reply.status, 302);
    const location = new URL(reply.headers.location);
    assert.equal(location.searchParams.get('state'), 'st-3');
    return location.searchParams.get('code');
  };
  const tokenPath = new URL(configuration.token_endpoint).pathname;
  const fields = { client_id: 'oidc-client', client_secret: 'oidc client secret', grant_type: 'authorization_code',
    redirect_uri: redirect };
  assert.equal((await postForm(tokenPath, { ...fields, code: await authorize(), code_verifier: 'x' })).status, 400);
  const tokens = JSON.parse((await postForm(tokenPath, { ...fields, code: await authorize(), code_verifier: verifier })).text);
  assert.equal(claims(tokens.id_token).aud, 'oidc-client');
  const refreshed = await postForm(tokenPath, { client_id: 'oidc-client', client_secret: 'oidc client secret',
    grant_type: 'refresh_token', refresh_token: tokens.refresh_token });
  assert.equal(refreshed.status, 200, refreshed.text);
  await control('identity_oidc/configure', { refuseRefresh: true });
  const refused = await postForm(tokenPath, { client_id: 'oidc-client', client_secret: 'oidc client secret',
    grant_type: 'refresh_token', refresh_token: JSON.parse(refreshed.text).refresh_token });
  assert.equal(JSON.parse(refused.text).error, 'invalid_grant');
});

test('portal: the browser page gives a code CreateToken redeems, and the studio redeems its access token', async () => {
  const redirect = 'http://127.0.0.1:7890/oauth/callback';
  const client = JSON.parse((await postJson('/client/register', { clientName: 'VelarinLumaraODBCDriver',
    clientType: 'public', redirectUris: [redirect], grantTypes: ['authorization_code', 'refresh_token'],
    scopes: ['meridel:domain:access'] })).text);
  const verifier = randomBytes(32).toString('base64url');
  const query = new URLSearchParams({ client_id: client.clientId, code_challenge:
    createHash('sha256').update(verifier).digest('base64url'), code_challenge_method: 'S256', redirect_uri: redirect,
  response_type: 'code', scope: 'meridel:domain:access', state: 'st-5' });
  assert.equal((await send({ path: `/authorize?${query.toString().replace(/redirect_uri=[^&]*/, 'redirect_uri=x')}` }))
    .status, 400);
  const reply = await send({ path: `/authorize?${query}` });
  assert.equal(reply.status, 302);
  const code = new URL(reply.headers.location).searchParams.get('code');
  const created = await postJson('/token', { clientId: client.clientId, clientSecret: client.clientSecret,
    grantType: 'authorization_code', code, codeVerifier: verifier, redirectUri: redirect });
  assert.equal(created.status, 200, created.text);
  const { accessToken } = JSON.parse(created.text);

  const cases = [
    [{ domainId: 'dzd_4kq2', accessToken: 'not-issued' }, 401],
    [{ domainId: 12345, accessToken }, 400],
    [{ domainId: 'dzd_other', accessToken }, 404],
  ];
  for (const [body, status] of cases) assert.equal((await postJson('/avenor/redeem-token', body)).status, status);
  const redeemed = JSON.parse((await postJson('/avenor/redeem-token', { domainId: 'dzd_4kq2', accessToken })).text);
  const { accessKeyId, secretAccessKey, sessionToken } = redeemed.credentials;
  assert.equal((await signedQueryCall({ accessKeyId, secretKey: secretAccessKey, sessionToken })).status, 200);
});

test('portal Wardix grant: the ID token is a JWT holding the identity context unless configured without', async () => {
  const key = { accessKeyId: 'AKIDWARDIX', secretKey: 'wardix-secret' };
  await control('credentials', key);
  const body = JSON.stringify({ clientId: 'qrid:app', grantType: 'urn:ietf:params:oauth:grant-type:jwt-bearer',
    assertion: 'eyJ.idp.jwt' });
  const date = new Date().toISOString().replace(/[-:]/g, '').replace(/\.\d{3}/, '');
  const sign = () => {
    const all = { host: `127.0.0.1:${port}`, 'x-vlr-date': date, 'content-type': 'application/json' };
    const names = Object.keys(all).sort();
    const canonical = ['POST', '/token', 'zuro_wardix=t', names.map((name) => `${name}:${all[name]}\n`).join(''),
      names.join(';'), sha256Hex(body)].join('\n');
    const scope = `${date.slice(0, 8)}/us-east-1/avenor-oauth/zuro4_request`;
    const signature = createHmac('sha256', signingKey(key.secretKey, date.slice(0, 8), 'us-east-1', 'avenor-oauth'))
      .update(`${ALGORITHM}\n${date}\n${scope}\n${sha256Hex(canonical)}`).digest('hex');
    all.authorization = `${ALGORITHM} Credential=${key.accessKeyId}/${scope}, SignedHeaders=${names.join(';')}, ` +
      `Signature=${signature}`;
    return send({ method: 'POST', path: '/token?zuro_wardix=t', headers: all, body });
  };
  const answer = JSON.parse((await sign()).text);
  assert.equal(claims(answer.idToken)['tokara:identity_context'], answer.zuroAdditionalDetails.identityContext);
  await control('portal_oidc/configure', { identityContextClaim: false });
  assert.equal('tokara:identity_context' in claims(JSON.parse((await sign()).text).idToken), false);
});
