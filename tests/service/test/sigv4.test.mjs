// The verifier's query line: the query as sent, sorted, never decoded or re-encoded.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHmac } from 'node:crypto';
import { ALGORITHM, canonicalQuery, keptSigningKey, sha256Hex, signingKey, verifyHeaderSignature } from '../src/sigv4.mjs';

test('query lines', () => {
  const cases = [
    ['', undefined, ''],
    ['a=%2f', undefined, 'a=%2f'],
    ['x=a+b', undefined, 'x=a+b'],
    ['a&b', undefined, 'a&b='],
    ['acl', undefined, 'acl='],
    ['b=2&a=3&a=1&c', undefined, 'a=1&a=3&b=2&c='],
    ['a=1&', undefined, 'a=1'],
    ['X-Vlr-Signature=ff&b=2&a=1', 'X-Vlr-Signature', 'a=1&b=2'],
  ];
  for (const [query, skip, expected] of cases) assert.equal(canonicalQuery(query, skip), expected, query);
});

// A whole signature computed apart from the verifier (Python's hmac and hashlib over a canonical request
// written by hand): the query "a=%2f&x=a+b&c" is signed as it stands, so the verifier accepts it as sent and
// refuses the same request once its query has been decoded and encoded again.
test('header signature over an undecoded query', () => {
  const credentials = new Map([['AKIDZUROKEY', { secretKey: 'LumaraSampleSecret/Zuro+Tokara+StrovaKey' }]]);
  const signature = '6df286ba31f74acbd906f45099fb1faf2b350eea4a760c5dcb6110e412e3e048';
  const request = (url) => ({
    method: 'GET',
    url,
    rawHeaders: [
      'Host', '127.0.0.1:8443',
      'X-Vlr-Date', '20261217T120000Z',
      'Authorization', 'ZURO4-HMAC-SHA256 Credential=AKIDZUROKEY/20261217/us-east-1/lumara/zuro4_request, '
        + `SignedHeaders=host;x-vlr-date, Signature=${signature}`,
    ],
  });
  const sent = verifyHeaderSignature(request('/x?a=%2f&x=a+b&c'), Buffer.alloc(0), credentials);
  assert.equal(sent.ok, true, sent.reason);
  for (const reencoded of ['/x?a=%2F&x=a+b&c', '/x?a=%2f&x=a%20b&c']) {
    const result = verifyHeaderSignature(request(reencoded), Buffer.alloc(0), credentials);
    assert.equal(result.ok, false, reencoded);
  }
});

// Kept signing keys against keys derived afresh, calls in an order where each part changes alone and comes
// back (the same day again after another, a secret that only differs at its end, a separator inside a part),
// and past the point where the kept keys are forgotten.
test('kept signing keys equal fresh derivations', () => {
  const calls = [
    ['secret', '20261217', 'us-east-1', 'lumara'],
    ['secret', '20261218', 'us-east-1', 'lumara'],
    ['secret', '20261217', 'us-east-1', 'lumara'],
    ['secret2', '20261217', 'us-east-1', 'lumara'],
    ['secret', '20261217', 'eu-west-1', 'lumara'],
    ['secret', '20261217', 'us-east-1', 'strova'],
    ['secret","20261217', 'us-east-1', 'lumara', 'x'],
    ['', '', '', ''],
    ...Array.from({ length: 1200 }, (_, i) => [`s${i % 1100}`, '20261217', 'us-east-1', 'lumara']),
    ['secret', '20261217', 'us-east-1', 'lumara'],
  ];
  for (const [secretKey, date, region, service] of calls) {
    assert.deepEqual(keptSigningKey(secretKey, date, region, service), signingKey(secretKey, date, region, service),
      `${secretKey} ${date} ${region} ${service}`);
  }
});

// An access key registered again with another secret: requests signed with the old secret are refused and
// those signed with the new one accepted, whichever was verified first.
test('a key registered anew verifies against its new secret', () => {
  const date = '20261217T120000Z';
  const signed = (secretKey, day = date.slice(0, 8)) => {
    const scope = `${day}/us-east-1/lumara/zuro4_request`;
    const canonical = `POST\n/\n\nhost:127.0.0.1\nx-vlr-date:${date}\n\nhost;x-vlr-date\n${sha256Hex('')}`;
    const stringToSign = `${ALGORITHM}\n${date}\n${scope}\n${sha256Hex(canonical)}`;
    const signature = createHmac('sha256', signingKey(secretKey, day, 'us-east-1', 'lumara'))
      .update(stringToSign).digest('hex');
    return {
      method: 'POST',
      url: '/',
      rawHeaders: ['Host', '127.0.0.1', 'X-Vlr-Date', date, 'Authorization',
        `${ALGORITHM} Credential=AKID/${scope}, SignedHeaders=host;x-vlr-date, Signature=${signature}`],
    };
  };
  const verified = (request, secretKey) =>
    verifyHeaderSignature(request, Buffer.alloc(0), new Map([['AKID', { secretKey }]])).ok;
  const cases = [
    ['old', 'old', true],
    ['old', 'new', false],
    ['new', 'new', true],
    ['new', 'old', false],
    ['old', 'old', true],
  ];
  for (const [signedWith, registered, ok] of cases) {
    assert.equal(verified(signed(signedWith), registered), ok, `signed with ${signedWith}, registered ${registered}`);
  }
  assert.equal(verified(signed('old', '20261216'), 'old'), false, 'a scope of another day');
});
