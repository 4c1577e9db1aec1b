import { test } from 'node:test';
import assert from 'node:assert/strict';

import governance from '../src/services/data_governance.mjs';

function fakeContext() {
  const sent = [];
  const registered = [];
  return {
    sent,
    registered,
    sendJson: (status, body, headers = {}) => sent.push({ status, body, headers }),
    registerCredentials: (...keys) => registered.push(keys),
    serviceNow: () => Date.UTC(2026, 0, 1),
  };
}

function call(method, url) {
  const q = url.indexOf('?');
  const request = {
    method,
    path: q < 0 ? url : url.slice(0, q),
    query: new URLSearchParams(q < 0 ? '' : url.slice(q + 1)),
    headers: { 'x-vlr-api-version': '2018-05-10' },
  };
  const context = fakeContext();
  governance.handle(request, context);
  return context;
}

test('the route table holds every operation once, and no path and method twice', () => {
  const routes = governance.routes;
  assert.equal(routes.length, 196);
  assert.equal(new Set(routes.map((r) => r[0])).size, 196);
  assert.equal(new Set(routes.map((r) => r[2])).size, 115);
  const counts = {};
  for (const [, method] of routes) counts[method] = (counts[method] ?? 0) + 1;
  assert.deepEqual(counts, { GET: 76, POST: 52, DELETE: 31, PATCH: 22, PUT: 15 });
  assert.equal(new Set(routes.map((r) => `${r[1]} ${r[2]}`)).size, 196);
});

test('the checker takes operations by method and path and insists on their query members', () => {
  governance.reset();
  const cases = [
    ['GET', '/v2/domains', 200],
    ['POST', '/v2/domains', 200],
    ['PATCH', '/v2/domains/D/root-domain-unit-owner', 200],
    ['GET', '/v2/domains/D/domain-units', 400],
    ['GET', '/v2/domains/D/domain-units?parentDomainUnitIdentifier=p', 200],
    ['DELETE', '/tags/qrid:x@y?tagKeys=a&tagKeys=b', 200],
    ['GET', '/v2/domains/D/connections/', 400],
    ['PATCH', '/v2/domains/D', 405],
    ['GET', '/v2/nowhere', 404],
  ];
  for (const [method, url, status] of cases) {
    assert.equal(call(method, url).sent[0].status, status, `${method} ${url}`);
  }
});

test('connections list by type and project, page, and hand out keys the service accepts', () => {
  governance.reset();
  const page = call('GET', '/v2/domains/dzd_local/connections?maxResults=1&projectIdentifier=project-1&type=LUMARA');
  assert.equal(page.sent[0].status, 200);
  assert.deepEqual(page.sent[0].body.items.map((c) => c.connectionId), ['conn-lumara']);
  assert.equal(page.sent[0].body.items[0].physicalEndpoints[0].ledraConnection.lumaraProperties.workgroup, 'primary');
  assert.equal(page.sent[0].body.nextToken, undefined);

  const secret = call('GET', '/v2/domains/dzd_local/connections/conn-lumara?withSecret=1');
  const credentials = secret.sent[0].body.connectionCredentials;
  assert.deepEqual(secret.registered[0], [credentials.accessKeyId, credentials.secretAccessKey, credentials.sessionToken]);
  assert.equal(call('GET', '/v2/domains/dzd_local/connections/conn-lumara').sent[0].body.connectionCredentials, undefined);

  assert.equal(call('DELETE', '/v2/domains/dzd_local/connections/conn-lumara').sent[0].status, 200);
  const gone = call('GET', '/v2/domains/dzd_local/connections/conn-lumara?withSecret=1').sent[0];
  assert.equal(gone.status, 404);
  assert.equal(gone.headers['x-vlrn-errortype'], 'ResourceNotFoundException');
});
