// The verifier's query line: the query as sent, sorted, never decoded or re-encoded.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { canonicalQuery } from '../src/sigv4.mjs';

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
