// The DuckDB engine behind the local service: one in-memory database shared by every module. Each run
// gets its own connection, so runs proceed side by side and one of them can be interrupted alone.
import { availableParallelism } from 'node:os';
import { DuckDBInstance, DuckDBTimestampTZValue } from '@duckdb/node-api';
import dataAccessors from '@duckdb/node-api/lib/vectors/dataAccessors.js';
import { resultBytes } from './result_bytes.mjs';

// Times with a zone are written in UTC, as the service does, whatever the zone of the machine (the client
// library would otherwise shift them to the zone it found when it was loaded).
DuckDBTimestampTZValue.timezoneOffsetInMinutes = 0;
// Texts are the engine's bytes: the client library's decoder would drop a leading U+FEFF (the byte-order mark
// a decoder strips by default), so that chr(65279) || 'z' read as 'z'.
dataAccessors.textDecoder = new TextDecoder('utf-8', { ignoreBOM: true });

// A finished run: its columns (name, DuckDB type text, type id and type object), DuckDB's statement type,
// the rows it changed, and its rows, read a slice at a time (DuckDB keeps the rows in its own
// compact chunks; only the rows asked for become JavaScript values). Reading a chunk copies it out of the
// result, so chunks are read as readers reach them, each once when they go through the result in order,
// and where each chunk starts is learnt on the way. The chunk kept holds `cachedBytes`: its copy, and about
// as many again for the values read out of it; `onCachedBytes` (change), when set, hears of each change.
export class EngineResult {
  constructor(materialized) {
    this.materialized = materialized;
    this.columns = materialized.columnNames().map((name, index) => {
      const duckdbType = materialized.columnType(index);
      return { name, type: duckdbType.toString(), typeId: duckdbType.typeId, duckdbType };
    });
    this.statementType = materialized.statementType;
    this.rowCount = materialized.rowCount;
    this.rowsChanged = materialized.rowsChanged;
    this.chunkCount = materialized.chunkCount;
    // The first row of every chunk read so far, and of the one after the last of them.
    this.chunkStarts = [0];
    this.cachedBytes = 0;
    this.onCachedBytes = undefined;
    this.countedBytes = undefined;
  }

  // The chunk, kept until another one is read.
  chunk(index) {
    if (this.lastChunk?.index !== index) {
      const chunk = this.materialized.getChunk(index);
      if (index + 1 === this.chunkStarts.length) this.chunkStarts.push(this.chunkStarts[index] + chunk.rowCount);
      this.lastChunk = { index, chunk };
      const cachedBytes = 2 * this.byteCounts.ofChunk(index, chunk.rowCount);
      this.onCachedBytes?.(cachedBytes - this.cachedBytes);
      this.cachedBytes = cachedBytes;
    }
    return this.lastChunk;
  }

  // What the engine holds for the result and for each chunk of it, counted over every chunk once, the first
  // time it is needed (to keep the result, or to read a chunk of it).
  get byteCounts() {
    this.countedBytes ??= resultBytes(this);
    return this.countedBytes;
  }

  // The index of the chunk holding row `row` (reading the chunks before it whose sizes are not yet known).
  chunkIndexOf(row) {
    while (this.chunkStarts.length <= this.chunkCount && this.chunkStarts.at(-1) <= row) {
      this.chunk(this.chunkStarts.length - 1);
    }
    return this.chunkStarts.findLastIndex((first, index) => first <= row && index < this.chunkCount);
  }

  // The chunks holding rows [start, end), in order: each chunk and the rows [from, to) of it that are asked for.
  *chunkRanges(start, end = this.rowCount) {
    const last = Math.min(end, this.rowCount);
    if (start >= last) return;
    for (let index = this.chunkIndexOf(start), at = start; at < last && index < this.chunkCount; index += 1) {
      const entry = this.chunk(index);
      const first = this.chunkStarts[index];
      const to = Math.min(last, this.chunkStarts[index + 1]) - first;
      yield { entry, from: at - first, to };
      at = first + to;
    }
  }

  // The column vectors of rows [start, end), chunk by chunk: { vectors, from, to }. Readers that write cells
  // straight from DuckDB's vectors go through these.
  *vectorRanges(start, end = this.rowCount) {
    for (const { entry, from, to } of this.chunkRanges(start, end)) {
      entry.vectors ??= this.columns.map((_, column) => entry.chunk.getColumnVector(column));
      yield { vectors: entry.vectors, from, to };
    }
  }

  // Rows [start, end) as arrays of DuckDB values (null for NULL).
  slice(start, end = this.rowCount) {
    const rows = [];
    for (const { entry, from, to } of this.chunkRanges(start, end)) {
      entry.values ??= entry.chunk.getColumns();
      for (let row = from; row < to; row += 1) rows.push(entry.values.map((column) => column[row]));
    }
    return rows;
  }

  get rows() {
    return this.slice(0);
  }
}

// Whether cell `index` of a vector holds a value, or null when every cell does: DuckDB's validity mask, when
// the vector has one, is a little-endian bit per row.
export function validityOf(vector) {
  const { data, offset } = vector.validity ?? {};
  if (!data) return null;
  const bytes = new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  return (index) => ((bytes[(offset + index) >> 3] >> ((offset + index) & 7)) & 1) === 1;
}

export function quoteLiteral(text) {
  return `'${String(text).replaceAll("'", "''")}'`;
}

export function quoteIdentifier(name) {
  return `"${String(name).replaceAll('"', '""')}"`;
}

// The text DuckDB itself prints for a value; null stays null.
export function textOf(value) {
  return value === null || value === undefined ? null : String(value);
}

export class DuckDbEngine {
  static async open(path = ':memory:') {
    // DuckDB's allocator keeps the memory of freed results for reuse unless its background threads give it
    // back: without them the service grows by every large result it ever dropped. DuckDB counts the machine's
    // cores for its threads, not those the service may run on: on two cores of fifteen (taskset, a container's
    // CPU set) fifteen threads took turns, and making the sample data cost twice the CPU time.
    const instance = await DuckDBInstance.create(path, {
      allocator_background_threads: 'true', threads: String(availableParallelism()),
    });
    return new DuckDbEngine(instance, await instance.connect());
  }

  constructor(instance, connection) {
    this.instance = instance;
    this.connection = connection;
    this.preparation = () => Promise.resolve();
    this.prepared = undefined;
    // The connections of the runs under way, so that stopping the service can interrupt them.
    this.running = new Set();
  }

  // Holds every run and query back until the promise `preparation()` gives (say, of creating the sample data)
  // has settled; a failed preparation fails them all. It starts with the first of them: a service started and
  // stopped without a query, as the tests of its scripts start one again and again, never makes its data.
  prepare(preparation) {
    this.preparation = preparation;
  }

  // Settles once the preparation has, starting it on the first call.
  get ready() {
    if (this.prepared === undefined) {
      this.prepared = this.preparation();
      this.prepared.catch(() => {});
    }
    return this.prepared;
  }

  // Runs one SQL text to its end, in the given catalog and schema when named. An abort of `signal`
  // interrupts the running statement; the promise then rejects with DuckDB's interrupt error.
  async run(sql, { signal, catalog, schema } = {}) {
    await this.ready;
    signal?.throwIfAborted();
    const connection = await this.instance.connect();
    const interrupt = () => connection.interrupt();
    signal?.addEventListener('abort', interrupt, { once: true });
    this.running.add(connection);
    try {
      if (catalog || schema) {
        await connection.run(`USE ${[catalog, schema].filter(Boolean).map(quoteIdentifier).join('.')}`);
      }
      return new EngineResult(await connection.run(sql));
    } finally {
      this.running.delete(connection);
      signal?.removeEventListener('abort', interrupt);
      connection.closeSync();
    }
  }

  // Interrupts every run under way: a process cannot end while DuckDB still runs a statement of it.
  interruptAll() {
    for (const connection of this.running) connection.interrupt();
  }

  // Rows as plain objects with JSON-friendly values (on a connection of its own, as runs are).
  async query(sql) {
    await this.ready;
    const connection = await this.instance.connect();
    try {
      return (await connection.runAndReadAll(sql)).getRowObjectsJson();
    } finally {
      connection.closeSync();
    }
  }

  // The columns of a query's result as DuckDB's DESCRIBE prints them.
  async describe(sql) {
    const rows = await this.query(`DESCRIBE ${sql}`);
    return rows.map((row) => ({ name: row.column_name, type: row.column_type }));
  }

  close() {
    this.connection.closeSync();
    this.instance.closeSync();
  }
}
