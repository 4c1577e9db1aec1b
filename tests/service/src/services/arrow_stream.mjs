// The query service's Arrow result stream: GET "/query-executions/<id>/result-stream", signed for "lumara".
// The body is one Arrow IPC stream of the execution's rows, written by the npm `apache-arrow` package, each
// field carrying the engine type in "LUMARA:type_details". A "range: bytes=<start>-" request is answered
// with 206 and the rest of the same bytes; every answer advertises "accept-ranges: bytes". The core's
// cutAfterBytes switch cuts a body short; this module's control endpoint chooses how streams are written
// and can corrupt one byte or hold a first answer still after some bytes (the connection stays open):
//   POST /__control/arrow-stream/options {"zstd": true, "dictionary": true, "batchRows": 100,
//                                         "corruptAt": 1234, "stallAfterBytes": 5000, "stallMs": 3000}
import { execFileSync } from 'node:child_process';
import * as A from 'apache-arrow';
import { DuckDBTypeId as T } from '@duckdb/node-api';
import { validityOf } from '../duckdb_engine.mjs';
import { errorBody, lumaraService } from '../lumara/lumara_service.mjs';
import { ServiceError } from '../lumara/query_executions.mjs';

const PATH = /^\/query-executions\/([^/]+)\/result-stream$/;
const MEDIA_TYPE = 'application/vnd.apache.arrow.stream';
// Batches grow from one DuckDB chunk to this many rows: the first rows go out at once, the later ones in
// batches large enough that a reader's cost per batch does not show.
const FIRST_BATCH_ROWS = 2048;
const LARGEST_BATCH_ROWS = 65536;

// ZSTD through the system's zstd command (node has no zstd before version 22). The frame records its content
// size, which readers need: this writer's length prefix holds the compressed length.
A.compressionRegistry.set(A.CompressionType.ZSTD, {
  encode: (data) => new Uint8Array(execFileSync('zstd', ['-q', '-c', '-3', `--stream-size=${data.length}`],
    { input: data, maxBuffer: 1 << 30 })),
  decode: (data) => new Uint8Array(execFileSync('zstd', ['-q', '-d', '-c'], { input: data, maxBuffer: 1 << 30 })),
});

// The Arrow type of a DuckDB column and the conversion of its values; unknown types travel as their text.
function arrowColumn(duckdbType, dictionary) {
  switch (duckdbType.typeId) {
    case T.BOOLEAN: return { type: new A.Bool(), value: (v) => v };
    case T.TINYINT: return { type: new A.Int8(), value: (v) => v };
    case T.SMALLINT: return { type: new A.Int16(), value: (v) => v };
    case T.INTEGER: return { type: new A.Int32(), value: (v) => v };
    case T.BIGINT: return { type: new A.Int64(), value: (v) => BigInt(v) };
    case T.UTINYINT: return { type: new A.Uint8(), value: (v) => v };
    case T.USMALLINT: return { type: new A.Uint16(), value: (v) => v };
    case T.UINTEGER: return { type: new A.Uint32(), value: (v) => v };
    case T.UBIGINT: return { type: new A.Uint64(), value: (v) => BigInt(v) };
    case T.FLOAT: return { type: new A.Float32(), value: (v) => v };
    case T.DOUBLE: return { type: new A.Float64(), value: (v) => v };
    case T.VARCHAR:
      return dictionary
        ? { type: new A.Dictionary(new A.Utf8(), new A.Int32()), value: (v) => String(v) }
        : { type: new A.Utf8(), value: (v) => String(v) };
    case T.BLOB: return { type: new A.Binary(), value: (v) => v.bytes };
    case T.DATE: return { type: new A.DateDay(), value: (v) => new Date(v.days * 86400000) };
    case T.TIME: return { type: new A.TimeMicrosecond(), value: (v) => BigInt(v.micros) };
    // In the unit the engine keeps each timestamp type in: copied from the engine's vectors (the writer's own
    // timestamp setter takes milliseconds).
    case T.TIMESTAMP_S: return { type: new A.TimestampSecond() };
    case T.TIMESTAMP_MS: return { type: new A.TimestampMillisecond() };
    case T.TIMESTAMP: return { type: new A.TimestampMicrosecond() };
    case T.TIMESTAMP_NS: return { type: new A.TimestampNanosecond() };
    case T.TIMESTAMP_TZ: return { type: new A.TimestampMicrosecond('UTC') };
    case T.DECIMAL:
      if (duckdbType.width <= 38) {
        return {
          type: new A.Decimal(duckdbType.scale, duckdbType.width, 128),
          value: (v) => {
            const big = BigInt.asUintN(128, v.value);
            return new Uint32Array([0, 1, 2, 3].map((i) => Number((big >> BigInt(32 * i)) & 0xffffffffn)));
          },
        };
      }
      break;
    default: break;
  }
  return { type: new A.Utf8(), value: (v) => String(v) };
}

// The storage of a DuckDB vector of this type as an Arrow fixed-width column takes, by the typed array the
// vector keeps its values in: DuckDB and Arrow lay these types out alike (dates as days, times as
// microseconds, timestamps as 64-bit counts of their unit), so a batch's values are copied as they are.
const SAME_LAYOUT = new Set([T.TINYINT, T.SMALLINT, T.INTEGER, T.BIGINT, T.UTINYINT, T.USMALLINT, T.UINTEGER,
  T.UBIGINT, T.FLOAT, T.DOUBLE, T.DATE, T.TIME, T.TIMESTAMP_S, T.TIMESTAMP_MS, T.TIMESTAMP, T.TIMESTAMP_NS,
  T.TIMESTAMP_TZ]);

// The Arrow validity bitmap of a batch's parts ({ vector, from, to } each) and its null count; no bitmap
// when every value is there.
function nullBitmap(parts, length) {
  let bitmap = null;
  let nullCount = 0;
  let at = 0;
  for (const { vector, from, to } of parts) {
    const valid = validityOf(vector);
    for (let index = from; valid && index < to; index += 1) {
      if (!valid(index)) {
        bitmap ??= new Uint8Array(Math.ceil(length / 8)).fill(0xff);
        bitmap[(at + index - from) >> 3] &= ~(1 << ((at + index - from) & 7));
        nullCount += 1;
      }
    }
    at += to - from;
  }
  return { nullBitmap: bitmap ?? undefined, nullCount };
}

// The values of the parts of a fixed-width column, copied into one typed array of the batch's length.
function joinItems(parts, length) {
  const first = parts[0].vector.items;
  const values = new first.constructor(length);
  let at = 0;
  for (const { vector, from, to } of parts) {
    values.set(vector.items.subarray(from, to), at);
    at += to - from;
  }
  return values;
}

// One column of a batch read straight from the engine's vectors, or undefined where the general path writes it.
function directColumnData(column, parts, length) {
  const { typeId } = column.duckdbType;
  const data = (fields) => A.makeData({ type: column.type, length, ...nullBitmap(parts, length), ...fields });
  if (SAME_LAYOUT.has(typeId) && parts.every(({ vector }) => ArrayBuffer.isView(vector.items))) {
    return data({ data: joinItems(parts, length) });
  }
  if (typeId === T.BOOLEAN) {
    const bits = new Uint8Array(Math.ceil(length / 8));
    let at = 0;
    for (const { vector, from, to } of parts) {
      for (let index = from; index < to; index += 1, at += 1) {
        if (vector.dataView.getUint8(index) !== 0) bits[at >> 3] |= 1 << (at & 7);
      }
    }
    return data({ data: bits });
  }
  if (typeId === T.DECIMAL && column.duckdbType.width >= 10 && column.duckdbType.width <= 18) {
    // A 64-bit decimal widened to 128 bits: its two 32-bit words, then its sign in the upper two.
    const words = new Uint32Array(length * 4);
    let at = 0;
    for (const { vector, from, to } of parts) {
      const view = vector.dataView;
      for (let index = from; index < to; index += 1, at += 4) {
        const high = view.getInt32(index * 8 + 4, true);
        words[at] = view.getUint32(index * 8, true);
        words[at + 1] = high;
        words[at + 2] = words[at + 3] = high < 0 ? 0xffffffff : 0;
      }
    }
    return data({ data: words });
  }
  if (typeId === T.VARCHAR && column.type instanceof A.Utf8) {
    const texts = [];
    for (const { vector, from, to } of parts) {
      for (let index = from; index < to; index += 1) texts.push(vector.getItem(index) ?? '');
    }
    const joined = texts.join('');
    const bytes = Buffer.from(joined, 'utf8');
    const offsets = new Int32Array(length + 1);
    // Texts of one byte per character have their offsets from their lengths alone.
    const size = bytes.length === joined.length ? (text) => text.length : (text) => Buffer.byteLength(text, 'utf8');
    for (let row = 0; row < length; row += 1) offsets[row + 1] = offsets[row] + size(texts[row]);
    return data({ valueOffsets: offsets, data: new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.length) });
  }
  return undefined;
}

// One column of a batch through the writer's builders, from the engine's values.
function builtColumnData(column, parts) {
  const builder = A.makeBuilder({ type: column.type, nullValues: [null, undefined] });
  for (const { vector, from, to } of parts) {
    for (let index = from; index < to; index += 1) {
      const value = vector.getItem(index);
      builder.append(value === null || value === undefined ? null : column.value(value));
    }
  }
  return builder.finish().flush();
}

// The Arrow IPC stream of an engine result as it is written, in batches of `batchRows` rows when the options
// name it, else in batches that grow from one chunk: each chunk the writer emits is handed to `emit` before
// the next batch is built, so a reader gets its first rows long before a large result is written; `wanted`
// resolves when the next batch may be built. ZSTD bodies and dictionary-encoded strings when the options say so.
export async function writeArrowStream(result, options, emit, wanted = () => new Promise(setImmediate)) {
  const columns = result.columns.map((column) => ({ ...column, ...arrowColumn(column.duckdbType, options.dictionary) }));
  const fields = columns.map((column) =>
    new A.Field(column.name, column.type, true, new Map([['LUMARA:type_details', column.duckdbType.toString()]])));
  const schema = new A.Schema(fields);
  const writer = new A.RecordBatchStreamWriter(options.zstd ? { compressionType: A.CompressionType.ZSTD } : {});
  const drained = (async () => {
    for await (const chunk of writer) emit(Buffer.from(chunk.buffer, chunk.byteOffset, chunk.byteLength));
  })();
  writer.reset(undefined, schema);
  let batchRows = options.batchRows ?? FIRST_BATCH_ROWS;
  for (let start = 0; start < result.rowCount || start === 0; start += batchRows) {
    if (start > 0 && options.batchRows === undefined) batchRows = Math.min(batchRows * 2, LARGEST_BATCH_ROWS);
    const ranges = [...result.vectorRanges(start, start + batchRows)];
    const length = ranges.reduce((rows, { from, to }) => rows + to - from, 0);
    const data = columns.map((column, i) => {
      const parts = ranges.map(({ vectors, from, to }) => ({ vector: vectors[i], from, to }));
      if (length === 0) return A.makeData({ type: column.type, length: 0, nullCount: 0 });
      return directColumnData(column, parts, length) ?? builtColumnData(column, parts);
    });
    const struct = A.makeData({ type: new A.Struct(fields), length, children: data, nullCount: 0 });
    writer.write(new A.RecordBatch(schema, struct));
    if (result.rowCount === 0) break;
    // Lets the chunks written so far reach the sockets before the next batch is built.
    await wanted();
  }
  writer.finish();
  await drained;
}

// One result's stream bytes, kept as they are written so that every request for the stream, ranged ones
// included, gets the same bytes; readers follow the writer. The writer builds its next batch once the readers
// there have taken every byte written (with none, once one comes or someone waits for the end): building a
// batch holds the event loop, and a socket is only written between batches, so a writer that ran on regardless
// would keep the first rows from the reader for about as long as it takes to write the whole result. The
// bytes kept count as the result's while the stream is served (`reading`, of the query service's executions).
class GrowingStream {
  constructor(corruptAt, reading) {
    this.reading = reading;
    this.chunks = [];
    this.length = 0;
    this.done = false;
    this.failure = null;
    this.corruptAt = Number.isInteger(corruptAt) ? corruptAt : -1;
    this.wakers = [];
    // The bytes each reader has taken, and whether someone waits for the whole stream.
    this.readers = new Map();
    this.endWanted = false;
  }

  // Resolves once the readers have taken every byte, or someone waits for the whole stream.
  async wanted() {
    await new Promise(setImmediate);
    while (!this.endWanted && (this.readers.size === 0 || Math.min(...this.readers.values()) < this.length)) {
      await this.changed();
    }
  }

  append(chunk) {
    let bytes = chunk;
    if (this.corruptAt >= this.length && this.corruptAt < this.length + bytes.length) {
      bytes = Buffer.from(bytes);
      bytes[this.corruptAt - this.length] ^= 0xff;
    }
    this.chunks.push(bytes);
    this.length += bytes.length;
    this.reading?.hold(bytes.length);
    this.wake();
  }

  end(failure = null) {
    this.done = true;
    this.failure = failure;
    this.wake();
  }

  wake() {
    for (const wake of this.wakers.splice(0)) wake();
  }

  changed() {
    return new Promise((resolve) => this.wakers.push(resolve));
  }

  async complete() {
    this.endWanted = true;
    this.wake();
    while (!this.done) await this.changed();
    if (this.failure) throw this.failure;
    return this.length;
  }

  // The bytes from `offset` on, as they arrive; each is taken once the next is asked for.
  async *from(offset) {
    const reader = Symbol('reader');
    this.readers.set(reader, offset);
    this.wake();
    try {
      let index = 0;
      let base = 0;
      for (;;) {
        for (; index < this.chunks.length; ++index) {
          const chunk = this.chunks[index];
          if (base + chunk.length > offset) {
            yield chunk.subarray(Math.max(0, offset - base));
            this.readers.set(reader, base + chunk.length);
            this.wake();
          }
          base += chunk.length;
        }
        if (this.done) {
          if (this.failure) throw this.failure;
          return;
        }
        await this.changed();
      }
    } finally {
      this.readers.delete(reader);
      this.wake();
    }
  }
}

// The whole stream in one buffer.
export async function arrowStreamBytes(result, options = {}) {
  const chunks = [];
  await writeArrowStream(result, options, (chunk) => chunks.push(chunk));
  return Buffer.concat(chunks);
}

// The stream served for a result: written as its readers take it, kept for later (ranged) requests.
export function startStream(result, options, reading = undefined) {
  const stream = new GrowingStream(options.corruptAt, reading);
  writeArrowStream(result, options, (chunk) => stream.append(chunk), () => stream.wanted()).then(() => stream.end(), (error) => stream.end(error));
  return stream;
}

// Waits `ms`, or less when the client goes away.
function holdStill(ms, res, signal) {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, ms);
    const stop = () => { clearTimeout(timer); resolve(); };
    res.once('close', stop);
    signal?.addEventListener('abort', stop, { once: true });
  });
}

// Writes the stream from `offset` to the response, waiting for the socket to drain; stops when the client goes.
// With `stall`, the answer holds still for `stall.ms` once `stall.afterBytes` bytes are out. Answers whether
// the stream was written to its end.
async function pipeStream(stream, offset, res, signal, stall = null) {
  let sent = offset;
  // Waits for the socket to drain or close, leaving no listener behind (a long stream waits thousands of times).
  const drained = () => new Promise((resolve) => {
    const done = () => {
      res.off('drain', done);
      res.off('close', done);
      resolve();
    };
    res.once('drain', done);
    res.once('close', done);
  });
  const write = async (bytes) => {
    if (!res.write(bytes)) await drained();
    sent += bytes.length;
  };
  for await (const chunk of stream.from(offset)) {
    if (signal?.aborted || res.destroyed) return false;
    let rest = chunk;
    if (stall && sent <= stall.afterBytes && sent + rest.length > stall.afterBytes) {
      const head = stall.afterBytes - sent;
      await write(rest.subarray(0, head));
      await holdStill(stall.ms, res, signal);
      if (signal?.aborted || res.destroyed) return false;
      rest = rest.subarray(head);
    }
    await write(rest);
  }
  res.end();
  return true;
}

// Answers a request for the stream: all of it, or (a ranged request) the rest from an offset once it is whole.
// Answers whether the stream was written to its end.
async function serveStream(stream, request, options, context) {
  const headers = { 'content-type': MEDIA_TYPE, 'accept-ranges': 'bytes' };
  if (request.headers.range === undefined) {
    const stall = Number.isInteger(options.stallAfterBytes)
      ? { afterBytes: options.stallAfterBytes, ms: options.stallMs ?? 0 } : null;
    return pipeStream(stream, 0, context.stream(200, headers), context.signal, stall);
  }
  // A ranged answer names the whole length, so it waits for the writer to finish.
  const length = await stream.complete();
  const range = /^bytes=(\d+)-$/.exec(request.headers.range);
  if (range === null || Number(range[1]) >= length) {
    context.sendJson(416, errorBody('RangeNotSatisfiableException', `Range ${request.headers.range} is not satisfiable`),
      { 'content-type': 'application/json', 'content-range': `bytes */${length}` });
    return false;
  }
  const start = Number(range[1]);
  return pipeStream(stream, start, context.stream(206, {
    ...headers, 'content-range': `bytes ${start}-${length - 1}/${length}`, 'content-length': String(length - start),
  }), context.signal);
}

export default {
  name: 'arrow-stream',

  claims(request) {
    return request.method === 'GET' && PATH.test(request.path);
  },

  signingService() {
    return 'lumara';
  },

  async handle(request, context) {
    const id = decodeURIComponent(PATH.exec(request.path)[1]);
    const { executions } = lumaraService(context.engine);
    let execution;
    try {
      execution = executions.resultOf(id);
    } catch (error) {
      if (!(error instanceof ServiceError)) throw error;
      return context.sendJson(error.status, errorBody(error.type, error.message), { 'content-type': 'application/json' });
    }
    const state = context.state;
    state.streams ??= new Map();
    const options = state.options ?? {};
    const key = `${id}/${JSON.stringify(options)}`;
    let stream = state.streams.get(key);
    if (stream === undefined) {
      stream = startStream(execution.result, options, executions.startReading(execution));
      state.streams.set(key, stream);
    }
    let toTheEnd = false;
    try {
      toTheEnd = await serveStream(stream, request, options, context);
    } finally {
      // A stream nobody reads any more is dropped (its writer, if it still waits for a reader, with it): a
      // later request for the result writes the same bytes again. Its result may then be let go.
      if (stream.readers.size === 0) {
        if (state.streams.get(key) === stream) state.streams.delete(key);
        stream.reading.end({ toTheEnd });
      }
    }
  },

  async control(subpath, request, context) {
    if (subpath !== 'options') return context.sendJson(404, { message: `unknown control ${subpath}` });
    context.state.options = request.body.length ? JSON.parse(request.body.toString('utf8')) : {};
    context.state.streams = new Map();
    return context.sendJson(200, { options: context.state.options });
  },
};
