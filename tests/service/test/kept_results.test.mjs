// What the service keeps of finished queries stays bounded: results beyond a budget of bytes are dropped,
// those nobody asked about for longest first (the latest kept whatever its size, and never one being read),
// and so is a result nobody read for a while, together with its result object in the object store.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { DuckDbEngine } from '../src/duckdb_engine.mjs';
import { QueryExecutions } from '../src/lumara/query_executions.mjs';
import { WorkGroups } from '../src/lumara/work_groups.mjs';
import { ResultRows } from '../src/lumara/result_rows.mjs';
import { startStream } from '../src/services/arrow_stream.mjs';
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
  // Results asked about within the last moments stay past the budget: here, none.
  executions.limits.recentlyAskedMs = 0;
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

  const readAt = executions.resultOf(execution.id).askedAt;
  executions.dropIdleResults(readAt + executions.limits.resultIdleMs - 1);
  assert.ok(kept(execution) && objects().has(key));

  const readAgainAt = execution.askedAt;
  executions.dropIdleResults(readAgainAt + executions.limits.resultIdleMs);
  assert.equal(kept(execution), false);
  assert.equal(objects().has(key), false);
});

test('results whose first rows are short are counted by all their rows', async () => {
  executions.reset();
  executions.limits.keptResultBytes = 100 * MB;
  executions.limits.recentlyAskedMs = 0;
  // 64 short rows, then about 64 MB that an estimate from the first rows would not see.
  const sneaky = "SELECT CASE WHEN i < 64 THEN 'x' ELSE repeat('x', 65536) END AS cell FROM range(1064) t(i)";
  const first = await finished(sneaky);
  const second = await finished(sneaky);
  assert.deepEqual([first, second].map(kept), [false, true]);
});

// About 1.2 MB of text in 1,000 rows (one chunk), read a page of 100 rows at a time. Once read, a result
// holds about 3.7 MB: its chunk is kept at hand for the reader, with the values read from it.
const TEXT = "SELECT repeat('x', 1200) || i AS cell FROM range(1000) t(i)";
const PAGE_ROWS = 100;

function readPage(execution, page) {
  const rows = new ResultRows(executions, executions.resultOf(execution.id));
  return rows.rows(page * PAGE_ROWS, (page + 1) * PAGE_ROWS);
}

test('a result read page by page survives many newer queries; the ones let go are the oldest unread', async () => {
  executions.reset();
  executions.limits.keptResultBytes = 7.5 * MB;
  executions.limits.recentlyAskedMs = 0;
  const reading = await finished(TEXT);
  const newer = [];
  for (let page = 0; page < 10; page += 1) {
    assert.equal(readPage(reading, page).length, PAGE_ROWS);
    newer.push(await finished(TEXT));
  }
  // The one being read and the three newest (unread, 1.2 MB each) fit.
  assert.deepEqual(newer.map(kept), [...Array(7).fill(false), ...Array(3).fill(true)]);
});

test('clients querying at once all get their results, however small the budget', async () => {
  executions.reset();
  executions.limits.keptResultBytes = MB;
  const client = async () => {
    for (let query = 0; query < 5; query += 1) {
      const execution = await finished(TEXT);
      for (let page = 0; page < 1000 / PAGE_ROWS; page += 1) {
        assert.equal(readPage(execution, page).length, PAGE_ROWS);
        await new Promise(setImmediate);
      }
    }
  };
  await Promise.all([client(), client(), client(), client()]);
});

test('the Arrow stream kept while a result is served counts as the result\'s bytes until it is dropped', async () => {
  executions.reset();
  executions.limits.keptResultBytes = 5 * MB;
  executions.limits.recentlyAskedMs = 0;
  const other = await finished(TEXT);
  const served = await finished(TEXT);
  // The served result's rows and its whole stream, with the older result's rows, are past the budget.
  const stream = startStream(served.result, {}, executions.startReading(served));
  await stream.complete();
  assert.deepEqual([served, other].map(kept), [true, false]);
  stream.reading.end();
  const newer = await finished(TEXT);
  assert.deepEqual([served, newer].map(kept), [true, true]);
});
