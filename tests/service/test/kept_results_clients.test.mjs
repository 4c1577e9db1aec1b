// Clients of the running service read their results while others query, with a small budget of kept results
// set by the control request: each gets its results, and once the last moments passed the results let go are
// those nobody asked about for longest, never one a client is still reading.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { KEY, control, post, service, startService } from './service_harness.mjs';

const MB = 1024 * 1024;
// About 1.2 MB of text in 1,000 rows (one chunk). Once read, a result holds about 3.7 MB: its chunk is kept
// at hand for the reader, with the values read from it.
const TEXT = "SELECT repeat('x', 1200) || i AS cell FROM range(1000) t(i)";

startService();
beforeEach(async () => {
  await control('reset');
  await control('credentials', KEY);
});

async function call(operation, input) {
  const reply = await post({ signingService: 'lumara', body: JSON.stringify(input), headers: {
    'content-type': 'application/x-vlr-json-1.1', 'x-vlr-target': `VelarinLumara.${operation}` } });
  return { status: reply.status, body: JSON.parse(reply.text) };
}

// The id of a query that succeeded, polled to its end as the driver does; with `described`, what
// GetQueryExecution said of it last.
async function finished(sql, { WorkGroup = 'primary', described = false } = {}) {
  const { body: { QueryExecutionId } } = await call('StartQueryExecution', { QueryString: sql, WorkGroup });
  for (;;) {
    const { body } = await call('GetQueryExecution', { QueryExecutionId });
    const { State, StateChangeReason } = body.QueryExecution.Status;
    if (State === 'SUCCEEDED') return described ? body.QueryExecution : QueryExecutionId;
    assert.ok(State === 'QUEUED' || State === 'RUNNING', StateChangeReason);
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
}

// A page of a result's rows (the first one with the header row), or the refusal to give it.
async function page(QueryExecutionId, NextToken, MaxResults = 100) {
  const { status, body } = await call('GetQueryResults', { QueryExecutionId, NextToken, MaxResults });
  if (status !== 200) return { refusal: body.Message };
  return { rows: body.ResultSet.Rows.length, next: body.NextToken };
}

async function readAll(id) {
  let rows = 0;
  let next;
  do {
    const got = await page(id, next, 1000);
    assert.equal(got.refusal, undefined);
    ({ next } = got);
    rows += got.rows;
  } while (next !== undefined);
  return rows;
}

test('four clients querying at once get their results; past the budget, only results still read stay', async () => {
  // Two read results fit, not with an unread one besides.
  await control('query/kept-results', { keptResultBytes: 7.5 * MB });
  const unread = await finished(TEXT);
  const reading = await finished(TEXT);
  // The reader takes a page of 10 rows after each query of the others, one page at a time.
  let rows = 0;
  let next;
  let turn = Promise.resolve();
  const takePage = () => {
    turn = turn.then(async () => {
      const got = await page(reading, next, 10);
      assert.equal(got.refusal, undefined);
      rows += got.rows;
      ({ next } = got);
    });
    return turn;
  };
  await takePage();
  const client = async () => {
    const ids = [];
    for (let query = 0; query < 5; query += 1) {
      ids.push(await finished(TEXT));
      assert.equal(await readAll(ids.at(-1)), 1001);
      await takePage();
    }
    return ids;
  };
  const clients = await Promise.all([client(), client(), client(), client()]);
  // Results read to their end go as newer ones come: what is kept past the budget is what clients still read.
  const { results } = await control('query/kept-results', {});
  assert.ok(results <= 3, `${results} results kept`);

  // With the last moments over, the budget keeps the results asked about last: the reader's (which it reads
  // to its end) and the newest; the unread one goes.
  await control('query/kept-results', { recentlyAskedMs: 0 });
  while (next !== undefined) await takePage();
  assert.equal(rows, 1001);
  for (const id of [unread, ...clients.map(([firstOfClient]) => firstOfClient)]) {
    assert.match((await page(id)).refusal, /are no longer available/);
  }
});

test('reading a result object counts as asking about its result', async () => {
  // The stored result (about 4.9 MB: read once to write its CSV object, and the object) and one more fit.
  await control('query/kept-results', { keptResultBytes: 6.5 * MB, recentlyAskedMs: 0 });
  const stored = await finished(TEXT, { WorkGroup: 'duckdb-bucket', described: true });
  const unread = await finished(TEXT);
  const objectPath = stored.ResultConfiguration.OutputLocation.replace(/^strova:\/\//, '/');
  const getObject = () => post({ method: 'GET', path: objectPath, signingService: 'strova' });
  assert.equal((await getObject()).status, 200);
  await finished(TEXT);
  assert.equal((await getObject()).status, 200);
  assert.match((await page(unread)).refusal, /are no longer available/);
});
