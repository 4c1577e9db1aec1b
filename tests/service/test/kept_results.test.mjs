// What the service keeps of finished queries stays bounded: results beyond a budget of bytes are dropped,
// oldest first (the latest kept whatever its size), and so is a result nobody read for a while, together
// with its result object in the object store.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { DuckDbEngine } from '../src/duckdb_engine.mjs';
import { QueryExecutions } from '../src/lumara/query_executions.mjs';
import { WorkGroups } from '../src/lumara/work_groups.mjs';
import { parseLocation, removeResultObject, writeResultObject } from '../src/strova/result_objects.mjs';
import { removeSharedBuckets, sharedBuckets } from '../src/strova/buckets.mjs';

const MB = 1024 * 1024;
// About 64 MB of text: 1,000 cells of 64 KiB.
const BIG = "SELECT repeat('x', 65536) AS cell FROM range(1000)";

let engine;
let executions;

before(async () => {
  engine = await DuckDbEngine.open();
  executions = new QueryExecutions(engine, new WorkGroups(), () => {}, writeResultObject, removeResultObject);
});

after(() => {
  engine.close();
  removeSharedBuckets();
});

async function finished(sql, workGroup = 'primary') {
  // DuckDB's own database: the sample catalogs are not made here.
  const execution = executions.start({
    QueryString: sql, WorkGroup: workGroup, QueryExecutionContext: { Catalog: 'memory', Database: 'main' },
  });
  await execution.settled;
  assert.equal(execution.state, 'SUCCEEDED', execution.stateChangeReason);
  return execution;
}

function kept(execution) {
  try {
    executions.resultOf(execution.id);
    return true;
  } catch (error) {
    assert.match(error.message, /are no longer available/);
    return false;
  }
}

test('results beyond the budget of bytes are dropped oldest first, and the latest is kept whatever its size', async () => {
  executions.reset();
  executions.limits.keptResultBytes = 100 * MB;
  const first = await finished(BIG);
  const small = await finished('SELECT 42 AS answer');
  const second = await finished(BIG);
  assert.deepEqual([first, small, second].map(kept), [false, true, true]);

  executions.limits.keptResultBytes = 10 * MB;
  const third = await finished(BIG);
  assert.deepEqual([small, second, third].map(kept), [false, false, true]);
});

test('a result nobody read for the idle time is dropped with its result object; reading it keeps it', async () => {
  executions.reset();
  const execution = await finished('SELECT 42 AS answer', 'duckdb-bucket');
  const { bucket, key } = parseLocation(executions.outputLocation(execution));
  const objects = () => sharedBuckets().get(bucket).objects;
  assert.ok(objects().has(key));

  const readAt = executions.resultOf(execution.id).resultReadAt;
  executions.dropIdleResults(readAt + executions.limits.resultIdleMs - 1);
  assert.ok(kept(execution) && objects().has(key));

  const readAgainAt = execution.resultReadAt;
  executions.dropIdleResults(readAgainAt + executions.limits.resultIdleMs);
  assert.equal(kept(execution), false);
  assert.equal(objects().has(key), false);
});

test('results whose first rows are short are bounded by the memory the process holds', async () => {
  executions.reset();
  // 64 short rows, then about 64 MB the size estimate of the first rows does not see.
  const sneaky = "SELECT CASE WHEN i < 64 THEN 'x' ELSE repeat('x', 65536) END AS cell FROM range(1064) t(i)";
  const first = await finished(sneaky);
  assert.ok(first.resultBytes < MB, 'the estimate sees only the short rows');
  const limits = { ...executions.limits };
  try {
    executions.limits.residentBytes = process.memoryUsage.rss() - 1;
    const second = await finished(sneaky);
    assert.deepEqual([first, second].map(kept), [false, true]);
  } finally {
    Object.assign(executions.limits, limits);
  }
});
