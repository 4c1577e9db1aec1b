// Result objects: a query execution whose work group keeps its results in object storage has its rows
// written as one object there before it is reported finished. The object holds the rows the result
// operations hand out (header row included) in the service's CSV dialect: every value quoted with inner
// quotes doubled, NULL as an empty field; text results of utility statements are written as their
// tab-separated lines. The rows are taken from the finished result, not from a second run of the statement,
// which could change data again or give other rows.
import { createWriteStream } from 'node:fs';
import { once } from 'node:events';
import { ResultRows } from '../lumara/result_rows.mjs';
import { CSV_ROWS } from '../lumara/row_bytes.mjs';
import { sharedBuckets } from './buckets.mjs';

const ROWS_PER_WRITE = 10000;

// "strova://bucket/key" -> { bucket, key }
export function parseLocation(location) {
  const match = /^strova:\/\/([^/]+)\/(.+)$/.exec(location);
  if (!match) throw new Error(`not an object location: ${location}`);
  return { bucket: match[1], key: match[2] };
}

export async function writeResultObject(executions, execution) {
  const location = executions.outputLocation(execution);
  if (!location) return;
  const { bucket: bucketName, key } = parseLocation(location);
  const buckets = sharedBuckets();
  const bucket = buckets.get(bucketName) ?? buckets.create(bucketName);
  const rows = new ResultRows(executions, execution);
  const file = buckets.newFile();
  const out = createWriteStream(file);
  let size = 0;
  for (let at = 0; at < rows.count; at += ROWS_PER_WRITE) {
    const text = rows.tabSeparated
      ? Buffer.from(`${rows.rows(at, at + ROWS_PER_WRITE).map(([line]) => line).join('\n')}\n`, 'utf8')
      : rows.rowBytes(at, at + ROWS_PER_WRITE, CSV_ROWS);
    size += text.length;
    if (!out.write(text)) await once(out, 'drain');
  }
  out.end();
  await once(out, 'finish');
  const object = buckets.adopt(bucket, key, file, size, location.endsWith('.csv') ? 'text/csv' : 'text/plain');
  // The query service keeps the result, and this object with it, while the object is read; reading the
  // object is asking for the result.
  object.startReading = () => executions.startReading(executions.asked(execution));
  execution.resultObjectFile = file;
  execution.resultObjectBytes = size;
}

// Removes the result object of an execution whose result is no longer kept, unless a client has put
// another object under its key since.
export function removeResultObject(executions, execution) {
  const location = executions.outputLocation(execution);
  if (!location || !execution.resultObjectFile) return;
  const { bucket: bucketName, key } = parseLocation(location);
  const buckets = sharedBuckets();
  const bucket = buckets.get(bucketName);
  if (bucket?.objects.get(key)?.file === execution.resultObjectFile) buckets.delete(bucket, key);
}
