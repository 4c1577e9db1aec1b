// The lake-permission module: the keys call of the SAML sign-in (assertion and role pair checked, keys that
// then sign), its switched-on refusals and answers, and the check of every other operation.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { SAML_PRINCIPAL, SAML_ROLE, assertionXml, responseXml } from '../src/identity/saml_documents.mjs';
import { KEY, control, post, startService } from './service_harness.mjs';

const HEADERS = { 'content-type': 'application/json', 'x-vlr-api-version': '2017-03-31' };

startService();
beforeEach(async () => {
  await control('reset');
  await control('credentials', KEY);
});

function assertion(options) {
  return Buffer.from(responseXml(assertionXml(options))).toString('base64');
}

function keysCall(input, headers = HEADERS) {
  return post({ path: '/AssumeDecoratedRoleWithSAML', key: null, headers, body: JSON.stringify(input) });
}

test('an assertion of the local providers with its role pair gives keys that sign later calls', async () => {
  const reply = await keysCall({ SAMLAssertion: assertion(), RoleQrid: SAML_ROLE, PrincipalQrid: SAML_PRINCIPAL,
    DurationSeconds: 900 });
  assert.equal(reply.status, 200, reply.text);
  const keys = JSON.parse(reply.text);
  assert.match(keys.AccessKeyId, /^SKID/);
  assert.ok(Math.abs(keys.Expiration - (Date.now() / 1000 + 900)) < 60);
  const later = await post({ path: '/GetDataLakeSettings', signingService: 'lochmere', headers: HEADERS, body: '{}',
    key: { accessKeyId: keys.AccessKeyId, secretKey: keys.SecretAccessKey, sessionToken: keys.SessionToken } });
  assert.equal(later.status, 200, later.text);
});

test('the keys call refuses what the identity providers did not grant, and a wrong frame', async () => {
  const cases = [
    { name: 'another role', input: { SAMLAssertion: assertion(), RoleQrid: `${SAML_ROLE}x`, PrincipalQrid: SAML_PRINCIPAL },
      status: 403, type: 'AccessDeniedException' },
    { name: 'not an assertion', input: { SAMLAssertion: Buffer.from('<html/>').toString('base64'), RoleQrid: SAML_ROLE,
      PrincipalQrid: SAML_PRINCIPAL }, status: 400, type: 'InvalidInputException' },
    { name: 'no principal', input: { SAMLAssertion: assertion(), RoleQrid: SAML_ROLE }, status: 400,
      type: 'InvalidInputException' },
    { name: 'wrong API version', input: {}, headers: { ...HEADERS, 'x-vlr-api-version': '2020-07-20' }, status: 400,
      type: 'InvalidInputException' },
    { name: 'form body', input: {}, headers: { ...HEADERS, 'content-type': 'application/x-www-form-urlencoded' },
      status: 400, type: 'InvalidInputException' },
  ];
  for (const c of cases) {
    const reply = await keysCall(c.input, c.headers);
    assert.equal(reply.status, c.status, c.name);
    assert.equal(reply.headers['x-vlrn-errortype'], c.type, c.name);
    assert.equal(JSON.parse(reply.text).__type, c.type, c.name);
  }
});

test('switches shape the keys answer and refuse the next calls in order', async () => {
  await control('lochmere/configure', { nullSessionToken: true, expiration: 1.2345, requestId: 'r1',
    errors: [{ type: 'InternalServiceException', status: 500 }, { type: 'OperationTimeoutException' }] });
  const input = { SAMLAssertion: assertion(), RoleQrid: SAML_ROLE, PrincipalQrid: SAML_PRINCIPAL };
  const first = await keysCall(input);
  assert.equal(first.status, 500);
  assert.equal(first.headers['x-vlrn-errortype'], 'InternalServiceException');
  assert.equal((await keysCall(input)).headers['x-vlrn-errortype'], 'OperationTimeoutException');
  const keys = await keysCall(input);
  assert.equal(keys.status, 200);
  assert.deepEqual([JSON.parse(keys.text).SessionToken, JSON.parse(keys.text).Expiration], [null, 1.2345]);
  assert.ok(keys.rawHeaders.includes('X-Vlrn-RequestId'));
  assert.equal(keys.headers['x-vlrn-requestid'], 'r1');
  await control('lochmere/configure', { notJson: true });
  const notJson = await keysCall(input);
  assert.throws(() => JSON.parse(notJson.text));
});

test('other operations are signed POSTs holding their required members', async () => {
  const call = (path, input, key = KEY) => post({ path, key, signingService: 'lochmere', headers: HEADERS,
    body: JSON.stringify(input) });
  assert.equal((await call('/GrantPermissions', { Principal: {}, Resource: {}, Permissions: ['SELECT'] })).status, 200);
  const missing = await call('/GrantPermissions', { Principal: {}, Permissions: ['SELECT'] });
  assert.equal(missing.status, 400);
  assert.match(JSON.parse(missing.text).message, /'Resource'/);
  assert.equal((await call('/ListResources', {}, null)).status, 403);
  const units = await call('/GetWorkUnitResults', { QueryId: 'q', WorkUnitId: 1, WorkUnitToken: 't' });
  assert.equal(units.headers['content-type'], 'application/octet-stream');
  const seen = await control('lochmere/requests', undefined, 'GET');
  assert.deepEqual(seen.requests.map((r) => r.operation), ['GrantPermissions', 'GrantPermissions', 'GetWorkUnitResults']);
});
