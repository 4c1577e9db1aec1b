// The Trino-like engine's literals as DuckDB must read them: binary literals as their bytes, decimal
// literals with their own precision and scale, anything else left as written, and the literals that engine
// refuses refused.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DuckDbEngine } from '../src/duckdb_engine.mjs';
import { translateTrinoLiterals } from '../src/lumara/trino_literals.mjs';

test('binary and decimal literals read as the Trino engine reads them', async () => {
  const engine = await DuckDbEngine.open();
  try {
    const cases = [
      ["SELECT X'00ab FF' AS v", 'BLOB', '\\x00\\xAB\\xFF'],
      ["SELECT x'' AS v", 'BLOB', ''],
      ["SELECT DECIMAL '123.456789' AS v", 'DECIMAL(9,6)', '123.456789'],
      ["SELECT decimal'-0012.50' AS v", 'DECIMAL(4,2)', '-12.50'],
      ["SELECT DECIMAL ' 1.50 ' AS v", 'DECIMAL(3,2)', '1.50'],
    ];
    for (const [sql, type, text] of cases) {
      const [row] = await engine.query(`SELECT typeof(v) AS type, CAST(v AS VARCHAR) AS text FROM (${translateTrinoLiterals(sql)})`);
      assert.deepEqual([row.type, row.text], [type, text], sql);
    }
  } finally {
    engine.close();
  }
});

test('other text is left as written', () => {
  for (const sql of ["SELECT 'X''00'''", "SELECT \"x\"'a'", 'SELECT max_x FROM t -- X\'zz\'', "SELECT CAST(1 AS DECIMAL(4,1))"]) {
    assert.equal(translateTrinoLiterals(sql), sql);
  }
});

test('literals the Trino engine refuses are refused', () => {
  for (const sql of ["SELECT X'abc'", "SELECT X'zz'", "SELECT DECIMAL '1e5'", "SELECT DECIMAL ''",
    `SELECT DECIMAL '${'9'.repeat(39)}'`]) {
    assert.throws(() => translateTrinoLiterals(sql), { type: 'InvalidRequestException' }, sql);
  }
});
