// Result rows written straight from DuckDB's vectors (bytes of the paged results, the results stream and
// result objects; Arrow columns for the Arrow stream) equal what the general path makes of DuckDB's value
// objects, for every type, NULLs, values at the edges of the fast writers' ranges, texts the forms must
// escape, and results of several chunks read in pieces that do not line up with the chunks.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { tableFromIPC } from 'apache-arrow';
import { DuckDbEngine } from '../src/duckdb_engine.mjs';
import { createSampleDatabase } from '../src/sample_database.mjs';
import { cellText, DUCKDB_ENGINE, TRINO_ENGINE } from '../src/lumara/column_types.mjs';
import { ResultRows } from '../src/lumara/result_rows.mjs';
import { CSV_ROWS, jsonRows } from '../src/lumara/row_bytes.mjs';
import { arrowStreamBytes } from '../src/services/arrow_stream.mjs';

// Values the fast writers handle and values just outside their ranges (which the general path writes),
// with a NULL every seventh row, over more rows than one chunk holds.
const EDGES = `SELECT
    CASE WHEN i % 7 = 3 THEN NULL ELSE i * 7919 - 40000 END::BIGINT AS big,
    CASE WHEN i % 7 = 4 THEN NULL ELSE (i % 200 - 100)::TINYINT END AS tiny,
    (i * 1.0 / 3)::DOUBLE AS dbl, (i % 5 = 0) AS flag,
    CASE WHEN i % 7 = 5 THEN NULL ELSE 'text "' || i || E'\\\\ \\n é ' || chr(8232) END AS txt,
    CASE WHEN i % 3 = 0 THEN 'short' ELSE 'a longer text than twelve bytes' END AS inline_or_not,
    CASE i % 14 WHEN 0 THEN '' WHEN 1 THEN 'a"b' WHEN 2 THEN 'a,b' WHEN 3 THEN 'a' || chr(10) || 'b'
                WHEN 4 THEN 'tab' || chr(9) || 'x' WHEN 5 THEN 'back\\slash' WHEN 6 THEN 'é' WHEN 7 THEN '123456789012'
                WHEN 8 THEN '1234567890123' WHEN 9 THEN chr(127) || chr(1) || chr(31) WHEN 10 THEN '😀'
                WHEN 11 THEN chr(8232) WHEN 12 THEN '""' ELSE 'x' || i END AS short_text,
    CASE i % 6 WHEN 0 THEN 9007199254740991 WHEN 1 THEN -9007199254740992 WHEN 2 THEN 9007199254740992
                WHEN 3 THEN -9007199254740993 WHEN 4 THEN -9223372036854775808 ELSE 9223372036854775807 END::BIGINT AS edge_big,
    CASE i % 3 WHEN 0 THEN 18446744073709551615 WHEN 1 THEN 9007199254740991 ELSE 9007199254740992 END::UBIGINT AS edge_ubig,
    CASE i % 6 WHEN 0 THEN 'nan'::DOUBLE WHEN 1 THEN 'inf'::DOUBLE WHEN 2 THEN -0.0 WHEN 3 THEN 1e21
                WHEN 4 THEN 5e-324 ELSE -1.5e300 END AS special_double,
    (i / 3.0)::REAL AS real_value,
    CASE i % 6 WHEN 0 THEN DATE '0001-01-01' WHEN 1 THEN DATE '9999-12-31' WHEN 2 THEN DATE '1969-12-31'
                WHEN 3 THEN DATE '0044-03-15 (BC)' ELSE DATE '2000-01-01' + i::INTEGER END AS day,
    CASE i % 8 WHEN 0 THEN TIMESTAMP '1970-01-01 00:00:00' WHEN 1 THEN TIMESTAMP '1969-12-31 23:59:59.999999'
                WHEN 2 THEN TIMESTAMP '1500-06-01 12:00:00.5' WHEN 3 THEN TIMESTAMP '2300-01-01 00:00:00.000001'
                WHEN 4 THEN 'infinity'::TIMESTAMP WHEN 5 THEN '-infinity'::TIMESTAMP
                ELSE TIMESTAMP '2020-01-01' + to_microseconds(i * 1234567) END AS moment,
    CASE i % 4 WHEN 0 THEN -0.01 WHEN 1 THEN 99999999999.99 WHEN 2 THEN 0 ELSE (i - 3000) / 100.0 END::DECIMAL(13, 2) AS amount,
    (i * 123456789012345)::DECIMAL(18, 0) AS whole_decimal,
    CASE i % 3 WHEN 0 THEN 9007199254740.991 WHEN 1 THEN -9007199254740.992 ELSE 0.001 END::DECIMAL(16, 3) AS safe_edge_decimal,
    CASE i % 3 WHEN 0 THEN 9007199254740.993 WHEN 1 THEN -999999999999999.999 ELSE 9007199254740.991 END::DECIMAL(18, 3) AS beyond_double,
    (i % 1000 / 4.0)::DECIMAL(4, 1) AS small_decimal,
    TIME '12:34:56.5' AS t, INTERVAL (i) SECOND AS span
  FROM range(5000) AS r(i)`;

let engine;
before(async () => {
  engine = await DuckDbEngine.open();
  await createSampleDatabase(engine);
});
after(() => engine.close());

function resultRows(result, engineName, header = false) {
  const executions = { hasHeaderRow: () => header, outputLocation: () => '' };
  return new ResultRows(executions, { id: 'q', result, engine: engineName, statementType: 'SELECT' });
}

// The general path: DuckDB's value objects, each written by cellText.
function generalRows(result, engineName, start, end) {
  return result.slice(start, end).map((values) =>
    values.map((value, i) => cellText(value, result.columns[i].duckdbType, engineName)));
}

// The forms written plainly, a text per cell: JSON rows with JSON.stringify, CSV records quoted.
const FORMS = [
  ['result page', jsonRows('Data', 'VarCharValue', { between: ',' }), (rows) =>
    rows.map((cells) => `{"Data":[${cells.map((cell) => (cell === null ? '{}' : `{"VarCharValue":${JSON.stringify(cell)}}`))}]}`).join(',')],
  ['results stream', jsonRows('data', 'varCharValue', { after: '\n' }), (rows) =>
    rows.map((cells) => `{"data":[${cells.map((cell) => (cell === null ? '{}' : `{"varCharValue":${JSON.stringify(cell)}}`))}]}\n`).join('')],
  ['CSV object', CSV_ROWS, (rows) =>
    rows.map((cells) => `${cells.map((cell) => (cell === null ? '' : `"${cell.replaceAll('"', '""')}"`)).join(',')}\n`).join('')],
];

const QUERIES = [EDGES, 'SELECT * FROM all_types', 'SELECT * FROM million_rows LIMIT 6000'];
// Pieces that start inside a chunk, cross chunk ends, and run past the result's end.
const PIECES = [[0, 1], [0, 2048], [1000, 3100], [2047, 4097], [4090, 6100], [7000, 7100]];

test('rows written from the vectors equal the general texts written plainly, in every form, for both engines', async () => {
  for (const sql of QUERIES) {
    const result = await engine.run(sql, { catalog: 'ZuroDataCatalog', schema: 'default' });
    const names = result.columns.map((column) => column.name);
    for (const engineName of [DUCKDB_ENGINE, TRINO_ENGINE]) {
      for (const header of [false, true]) {
        const rows = resultRows(result, engineName, header);
        for (const [start, end] of PIECES) {
          const expected = generalRows(result, engineName, Math.max(start - header, 0), end - header);
          if (header && start === 0) expected.unshift(names);
          assert.deepEqual(rows.rows(start, end), expected);
          for (const [formName, form, plainly] of FORMS) {
            assert.equal(rows.rowBytes(start, end, form).toString(), plainly(expected),
              `${sql.slice(0, 40)} ${engineName} header ${header} ${start}-${end} ${formName}`);
          }
        }
      }
    }
  }
});

// What the Arrow reader gives back for a DuckDB value, by the column's Arrow form.
function arrowValueOf(value, typeId) {
  if (value === null) return null;
  switch (typeId) {
    case 'DATE': return value.days * 86400000;
    case 'TIMESTAMP': case 'TIME': return value.micros;
    case 'DECIMAL': return value.value;
    case 'BIGINT': case 'UBIGINT': case 'TINYINT': case 'FLOAT': case 'DOUBLE': case 'BOOLEAN': case 'VARCHAR': return value;
    default: return String(value);
  }
}

// The value of a row as the reader gives it, or as stored for times and timestamps (microseconds, which the
// reader's milliseconds would round).
function readBack(table, column, row, typeId) {
  if (!table.getChildAt(column).isValid(row)) return null;
  const cell = ['TIMESTAMP', 'TIME'].includes(typeId) ? null : table.getChildAt(column).get(row);
  switch (typeId) {
    case 'TIMESTAMP': case 'TIME': {
      let at = row;
      for (const data of table.getChildAt(column).data) {
        if (at < data.length) return data.values[data.offset + at];
        at -= data.length;
      }
      return undefined;
    }
    case 'DECIMAL': return cell.reduceRight((sum, word) => (sum << 32n) | BigInt(word), 0n) -
      ((cell[3] & 0x80000000) !== 0 ? 1n << 128n : 0n);
    default: return cell;
  }
}

test('Arrow batches from the vectors hold the engine values, in growing and in fixed batches', async () => {
  const result = await engine.run(EDGES);
  const typeNames = result.columns.map((column) => column.type.replace(/\(.*/, ''));
  const values = result.slice(0);
  for (const options of [{}, { batchRows: 3000 }, { batchRows: 1 }, { zstd: true }]) {
    const table = tableFromIPC(await arrowStreamBytes(result, options));
    assert.equal(table.numRows, values.length);
    for (const row of [0, 1, 2, 3, 4, 5, 6, 7, 2047, 2048, 2049, 3001, 4095, 4999]) {
      typeNames.forEach((typeName, i) => {
        assert.deepEqual(readBack(table, i, row, typeName), arrowValueOf(values[row][i], typeName),
          `${JSON.stringify(options)} row ${row} ${result.columns[i].name}`);
      });
    }
  }
});
