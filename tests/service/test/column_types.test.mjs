// Table column types in the data catalog's spelling, read from the type texts of DuckDB's catalog.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { catalogTypeName, parseDuckDbTypeText } from '../src/lumara/column_types.mjs';

test('catalog type names of DuckDB type texts', () => {
  const cases = [
    ['INTEGER', 'int'],
    ['DECIMAL(18,4)', 'decimal(18,4)'],
    ['HUGEINT', 'decimal(38,0)'],
    ['VARCHAR', 'string'],
    ['BLOB', 'binary'],
    ['TIMESTAMP WITH TIME ZONE', 'timestamp with time zone'],
    ['INTEGER[]', 'array<int>'],
    ['INTEGER[3]', 'array<int>'],
    ['STRUCT("na me" VARCHAR, s DOUBLE)', 'struct<na me:string,s:double>'],
    ['MAP(VARCHAR, INTEGER[])', 'map<string,array<int>>'],
    ['STRUCT(x STRUCT(y DECIMAL(4,1)))[]', 'array<struct<x:struct<y:decimal(4,1)>>>'],
    ["ENUM('a, b', 'c')", 'string'],
  ];
  for (const [text, expected] of cases) assert.equal(catalogTypeName(parseDuckDbTypeText(text)), expected, text);
});
