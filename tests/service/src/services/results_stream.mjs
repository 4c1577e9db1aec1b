// The query service's results stream: GET on the streaming endpoint with "x-vlr-api-version: 2018-03-20",
// signed for "lumara", naming the execution and the page in its query string (QueryExecutionId, NextToken,
// MaxResults). The body is line-delimited JSON: the result-set metadata, one {"data": [...]} line per row,
// then, when rows remain, a line holding the continuation token. The update count travels in the
// "x-vlrn-lumara-update-count" header.
import { once } from 'node:events';
import { errorBody, lumaraService } from '../lumara/lumara_service.mjs';
import { ResultRows } from '../lumara/result_rows.mjs';
import { jsonRows } from '../lumara/row_bytes.mjs';
import { ServiceError } from '../lumara/query_executions.mjs';

const API_VERSION = '2018-03-20';
const MAX_RESULTS = 10000000;
const ROWS_PER_WRITE = 1000;
const STREAM_ROWS = jsonRows('data', 'varCharValue', { after: '\n' });

function camelCase(info) {
  return Object.fromEntries(Object.entries(info).map(([key, value]) => [key[0].toLowerCase() + key.slice(1), value]));
}

function pageSize(text) {
  if (text === null) return MAX_RESULTS;
  const size = Number(text);
  if (!/^\d+$/.test(text) || size < 1 || size > MAX_RESULTS) {
    throw new ServiceError('InvalidRequestException',
      `1 validation error detected: Value '${text}' at 'maxResults' failed to satisfy constraint: ` +
      `Member must have value between 1 and ${MAX_RESULTS}`);
  }
  return size;
}

// Whether the rows were written to the result's end.
async function writeStream(context, rows, start, end, updateCount) {
  const out = context.stream(200, {
    'content-type': 'application/json',
    'x-vlrn-lumara-update-count': String(updateCount),
  });
  out.write(`${JSON.stringify({ columnInfo: rows.columnInfo().map(camelCase) })}\n`);
  for (let at = start; at < Math.min(end, rows.count) && !context.signal?.aborted; at += ROWS_PER_WRITE) {
    const lines = rows.rowBytes(at, Math.min(at + ROWS_PER_WRITE, end), STREAM_ROWS);
    if (!out.write(lines)) await Promise.race([once(out, 'drain'), once(out, 'close')]);
  }
  const token = rows.token(end);
  out.end(token === undefined ? '' : `${token}\n`);
  return token === undefined && !context.signal?.aborted;
}

export default {
  name: 'results-stream',

  claims(request) {
    return request.method === 'GET' && request.headers['x-vlr-api-version'] === API_VERSION &&
      request.query.has('QueryExecutionId');
  },

  signingService() {
    return 'lumara';
  },

  async handle(request, context) {
    const { executions } = lumaraService(context.engine);
    let rows;
    let start;
    let size;
    try {
      const execution = executions.resultOf(request.query.get('QueryExecutionId'));
      rows = new ResultRows(executions, execution);
      start = rows.position(request.query.get('NextToken'));
      size = pageSize(request.query.get('MaxResults'));
    } catch (error) {
      if (!(error instanceof ServiceError)) throw error;
      return context.sendJson(error.status, errorBody(error.type, error.message), { 'content-type': 'application/json' });
    }
    const reading = executions.startReading(rows.execution);
    let toTheEnd = false;
    try {
      toTheEnd = await writeStream(context, rows, start, start + size, rows.execution.updateCount);
    } finally {
      reading.end({ toTheEnd });
    }
  },
};
