// The portal-administration module: the paged tag listing of the OIDC sign-in, its frame checks (target,
// content type, API version, signature for "avenor") and its switched-on refusals.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { KEY, control, post, startService } from './service_harness.mjs';

const JSON_11 = 'application/x-vlr-json-1.1';

startService();
beforeEach(async () => {
  await control('reset');
  await control('credentials', KEY);
});

function call(operation, input, { headers = {}, signingService = 'avenor' } = {}) {
  return post({ signingService, body: JSON.stringify(input), headers: { 'content-type': JSON_11,
    'x-vlr-api-version': '2020-07-20', 'x-vlr-target': `SarvekExternalService.${operation}`, ...headers } });
}

test('tags are listed a page at a time until the last', async () => {
  await control('portal_admin/configure', { pageSize: 2, tags: { app: [{ Key: 'a', Value: '1' }, { Key: 'b' },
    { Key: 'c', Value: '3' }] } });
  const first = JSON.parse((await call('ListTagsForResource', { ResourceQrid: 'app' })).text);
  assert.deepEqual(first, { Tags: [{ Key: 'a', Value: '1' }, { Key: 'b' }], NextToken: '2' });
  const last = JSON.parse((await call('ListTagsForResource', { ResourceQrid: 'app', NextToken: '2' })).text);
  assert.deepEqual(last, { Tags: [{ Key: 'c', Value: '3' }] });
  assert.deepEqual(JSON.parse((await call('ListTagsForResource', { ResourceQrid: 'other' })).text), { Tags: [] });
});

test('a call outside the protocol or without its required members is refused', async () => {
  const cases = [
    { name: 'required member missing', operation: 'ListTagsForResource', input: {}, type: 'ValidationException' },
    { name: 'unknown operation', operation: 'ListEverything', input: {}, type: 'UnknownOperationException' },
    { name: 'API version', operation: 'ListInstances', input: {}, headers: { 'x-vlr-api-version': '2017-03-31' },
      type: 'ValidationException' },
    { name: 'content type', operation: 'ListInstances', input: {}, headers: { 'content-type': 'application/json' },
      type: 'ValidationException' },
  ];
  for (const c of cases) {
    const reply = await call(c.operation, c.input, { headers: c.headers });
    assert.equal(reply.status, 400, c.name);
    assert.equal(JSON.parse(reply.text).__type, c.type, c.name);
  }
  const otherService = await call('ListInstances', {}, { signingService: 'lochmere' });
  assert.equal(otherService.status, 403);
});

test('a switched-on error refuses the next calls, then calls pass again', async () => {
  await control('portal_admin/configure', { error: { type: 'ConflictException', message: 'busy', times: 2 } });
  for (let i = 0; i < 2; i += 1) {
    const refused = await call('DeleteInstance', { InstanceQrid: 'i' });
    assert.equal(refused.status, 400);
    assert.deepEqual(JSON.parse(refused.text), { __type: 'ConflictException', message: 'busy' });
  }
  assert.equal((await call('DeleteInstance', { InstanceQrid: 'i' })).status, 200);
  const seen = await control('portal_admin/requests', undefined, 'GET');
  assert.deepEqual(seen.requests.map((r) => r.operation), ['DeleteInstance', 'DeleteInstance', 'DeleteInstance']);
});
