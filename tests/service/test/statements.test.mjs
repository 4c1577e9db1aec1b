// What the query service makes of statement texts: parameters bound only at real markers, and the
// statement types the driver reads to decide between rows and a row count.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { bindParameters, classifyStatement, ParameterMismatch } from '../src/lumara/statements.mjs';

test('parameters replace markers outside quotes and comments, in order', () => {
  const cases = [
    ['SELECT ?, ?', ['1', "'x'"], "SELECT 1, 'x'"],
    ["SELECT '?', \"?\", ?", ['2'], "SELECT '?', \"?\", 2"],
    ["SELECT 'it''s ?', ?", ['3'], "SELECT 'it''s ?', 3"],
    ['SELECT ? -- ?\n, /* ? */ ?', ['4', '5'], 'SELECT 4 -- ?\n, /* ? */ 5'],
    // A parameter text that itself holds a marker is not bound again.
    ['SELECT ?, ?', ["'?'", '6'], "SELECT '?', 6"],
  ];
  for (const [sql, parameters, expected] of cases) assert.equal(bindParameters(sql, parameters), expected, sql);
});

test('a parameter count that does not match the markers is refused', () => {
  assert.throws(() => bindParameters('SELECT ?', []), ParameterMismatch);
  assert.throws(() => bindParameters("SELECT '?'", ['1']), ParameterMismatch);
});

test('statement and substatement types', () => {
  const cases = [
    ['SELECT 1', undefined, 'DML', 'SELECT'],
    ['((SELECT 1))', undefined, 'DML', 'SELECT'],
    ['/* lead */ -- line\n insert into t values (1)', undefined, 'DML', 'INSERT'],
    ['WITH x AS (SELECT 1) INSERT INTO t SELECT * FROM x', 2, 'DML', 'INSERT'],
    ['CREATE TABLE t AS SELECT 1', undefined, 'DDL', 'CREATE_TABLE_AS_SELECT'],
    ['create or replace temp view v as select 1', undefined, 'DDL', 'CREATE_VIEW'],
    ['CREATE TABLE t (a INT)', undefined, 'DDL', 'CREATE_TABLE'],
    ['DROP SCHEMA s', undefined, 'DDL', 'DROP_DATABASE'],
    ['ALTER TABLE t RENAME TO u', undefined, 'DDL', 'ALTER_TABLE_RENAME'],
    ['SHOW TABLES', undefined, 'UTILITY', 'SHOW_TABLES'],
    ['DESCRIBE t', undefined, 'UTILITY', 'DESCRIBE_TABLE'],
    ['EXPLAIN SELECT 1', undefined, 'UTILITY', 'EXPLAIN'],
    ['SET threads = 1', 20, 'UTILITY', ''],
  ];
  for (const [sql, duckdbType, statementType, substatementType] of cases) {
    assert.deepEqual(classifyStatement(sql, duckdbType), { statementType, substatementType }, sql);
  }
});
