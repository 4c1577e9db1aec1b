// Table column types in the data catalog's spelling, read from the type texts of DuckDB's catalog; the texts of
// cells as DuckDB's engine writes them where the client library's own texts differ.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DuckDBInstance } from '@duckdb/node-api';
import { DuckDbEngine } from '../src/duckdb_engine.mjs';
import { catalogTypeName, cellText, DUCKDB_ENGINE, duckDbBlobText, parseDuckDbTypeText } from '../src/lumara/column_types.mjs';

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

test('a BLOB cell reads as the text of the engine\'s own cast, for every byte value and a backslash escape', async () => {
  const instance = await DuckDBInstance.create(':memory:');
  const connection = await instance.connect();
  const result = await connection.runAndReadAll(
    "SELECT b, CAST(b AS VARCHAR) FROM (SELECT unhex(printf('%02x', range)) AS b FROM range(256) " +
    "UNION ALL SELECT unhex('5c78343127225c5c'))");
  const rows = result.getRows();
  assert.equal(rows.length, 257);
  for (const [blob, engineText] of rows) assert.equal(duckDbBlobText(blob.bytes), engineText, engineText);
  assert.equal(duckDbBlobText(Uint8Array.of(0x5c, 0x78, 0x34, 0x31)), '\\x5Cx41');
  connection.closeSync();
  instance.closeSync();
});

test('infinite dates, negative zero and REALs read as the text of the engine\'s own cast', async () => {
  const instance = await DuckDBInstance.create(':memory:');
  const connection = await instance.connect();
  const values = ["DATE 'infinity'", "DATE '-infinity'", "DATE '2024-02-29'", "DATE '10000-01-01'",
    "CAST('-0.0' AS DOUBLE)", "CAST('-0.0' AS REAL)", 'CAST(0.1 AS REAL)', 'CAST(-2.3 AS REAL)',
    'CAST(0.3 AS REAL)'];
  const reader = await connection.runAndReadAll(`SELECT ${values.map((v) => `${v}, CAST(${v} AS VARCHAR)`).join(', ')}`);
  const row = reader.getRows()[0];
  for (let i = 0; i < values.length; i += 1) {
    const type = reader.columnType(2 * i);
    assert.equal(cellText(row[2 * i], type, DUCKDB_ENGINE), row[2 * i + 1], values[i]);
  }
  connection.closeSync();
  instance.closeSync();
});

test('a text keeps a leading U+FEFF, as the engine has it', async () => {
  const engine = await DuckDbEngine.open();
  try {
    const [{ text, bytes }] = await engine.query("SELECT chr(65279) || 'z' AS text, strlen(chr(65279) || 'z') AS bytes");
    assert.deepEqual([Buffer.from(text).toString('hex'), Number(bytes)], ['efbbbf7a', 4]);
  } finally {
    engine.close();
  }
});
