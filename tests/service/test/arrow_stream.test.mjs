// The Arrow result stream the local service writes: read back by the npm reader, every value as DuckDB
// prints it, plain, ZSTD-compressed and dictionary-encoded in small batches alike.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { tableFromIPC } from 'apache-arrow';
import { DuckDbEngine, textOf } from '../src/duckdb_engine.mjs';
import { arrowStreamBytes, startStream } from '../src/services/arrow_stream.mjs';

const SQL = `SELECT * FROM (VALUES
  (true, 1::TINYINT, 2::SMALLINT, 3, 4::BIGINT, 5::UTINYINT, 6::UBIGINT, 1.5::FLOAT, 2.25::DOUBLE, 'héllo',
   '\\x00\\xFF'::BLOB, 12.34::DECIMAL(10,2), DATE '2024-03-01', TIMESTAMP '2024-03-01 12:00:00.25', INTERVAL 3 DAY),
  (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
  (false, -1::TINYINT, -2::SMALLINT, -3, -4::BIGINT, 255::UTINYINT, 18446744073709551615::UBIGINT, -0.5::FLOAT,
   1e300::DOUBLE, 'b', ''::BLOB, -0.01::DECIMAL(10,2), DATE '1969-12-31', TIMESTAMP '1969-12-31 23:59:59', INTERVAL 1 MONTH)
) t(c_bool, c_int8, c_int16, c_int32, c_int64, c_uint8, c_uint64, c_float, c_double, c_text, c_blob, c_decimal,
    c_date, c_ts, c_interval)`;

test('every column reads back with its engine type in the field metadata', async () => {
  const engine = await DuckDbEngine.open();
  try {
    const result = await engine.run(SQL);
    for (const options of [{}, { zstd: true }, { dictionary: true, batchRows: 2 }]) {
      const table = tableFromIPC(await arrowStreamBytes(result, options));
      assert.equal(table.numRows, 3, JSON.stringify(options));
      assert.equal(table.schema.fields[11].metadata.get('LUMARA:type_details'), 'DECIMAL(10,2)');
      const rows = result.slice(0);
      for (let row = 0; row < 3; row += 1) {
        const got = table.get(row);
        assert.equal(got.c_text, textOf(rows[row][9]));
        assert.equal(got.c_int32, rows[row][3]);
        assert.equal(got.c_interval, textOf(rows[row][14]));
      }
      assert.equal(table.get(2).c_uint64, 18446744073709551615n);
      assert.equal(table.get(0).c_ts, Date.UTC(2024, 2, 1, 12, 0, 0, 250));
    }
  } finally {
    engine.close();
  }
});

test('an empty result is a schema and no rows', async () => {
  const engine = await DuckDbEngine.open();
  try {
    const table = tableFromIPC(await arrowStreamBytes(await engine.run('SELECT 1 AS a WHERE false')));
    assert.equal(table.numRows, 0);
    assert.equal(table.schema.fields[0].name, 'a');
  } finally {
    engine.close();
  }
});

// Building a batch holds the event loop and a socket is written only between batches: a writer running ahead
// of its reader would hold the first rows back until most of the result was written.
test('a served stream is written no further than its reader has taken, and to its end for one who waits', async () => {
  const engine = await DuckDbEngine.open();
  try {
    const result = await engine.run('SELECT range AS id, range::VARCHAR AS label FROM range(300000)');
    const whole = (await arrowStreamBytes(result)).length;
    const stream = startStream(result, {});
    const reader = stream.from(0);
    let taken = (await reader.next()).value.length;
    for (let turn = 0; turn < 50; turn += 1) await new Promise(setImmediate);
    assert.ok(stream.length < whole / 10, `${stream.length} of ${whole} bytes written for a reader holding still`);
    for (let next = await reader.next(); taken < whole / 2; next = await reader.next()) taken += next.value.length;
    await reader.return();
    assert.equal(await stream.complete(), whole);
  } finally {
    engine.close();
  }
});
