// The DuckDB engine behind the local service: one in-memory database shared by every module. Each run
// gets its own connection, so runs proceed side by side and one of them can be interrupted alone.
import { DuckDBInstance, DuckDBTimestampTZValue } from '@duckdb/node-api';

// Times with a zone are written in UTC, as the service does, whatever the zone of the machine (the client
// library would otherwise shift them to the zone it found when it was loaded).
DuckDBTimestampTZValue.timezoneOffsetInMinutes = 0;

// A finished run: its columns (name, DuckDB type text, type id and type object), DuckDB's statement type,
// the rows it changed, and its rows, read a slice at a time (DuckDB keeps the rows in its own
// compact chunks; only the rows asked for become JavaScript values).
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
    this.chunkStarts = [];
    let start = 0;
    for (let i = 0; i < materialized.chunkCount; i += 1) {
      this.chunkStarts.push(start);
      start += materialized.getChunk(i).rowCount;
    }
  }

  // Rows [start, end) as arrays of DuckDB values (null for NULL).
  slice(start, end = this.rowCount) {
    const rows = [];
    const last = Math.min(end, this.rowCount);
    let chunkIndex = this.chunkStarts.findLastIndex((first) => first <= start);
    for (let at = start; at < last && chunkIndex >= 0 && chunkIndex < this.chunkStarts.length; chunkIndex += 1) {
      const first = this.chunkStarts[chunkIndex];
      const columns = this.chunkColumns(chunkIndex);
      const stop = Math.min(last - first, columns.length === 0 ? 0 : columns[0].length);
      for (let row = at - first; row < stop; row += 1) rows.push(columns.map((column) => column[row]));
      at = first + stop;
    }
    return rows;
  }

  // The values of one chunk, column by column. Readers go through a result in order, a page at a time, and
  // pages do not line up with chunks: the last chunk read is kept so that it is converted only once.
  chunkColumns(index) {
    if (this.lastChunk?.index !== index) {
      this.lastChunk = { index, columns: this.materialized.getChunk(index).getColumns() };
    }
    return this.lastChunk.columns;
  }

  get rows() {
    return this.slice(0);
  }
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
    const instance = await DuckDBInstance.create(path);
    return new DuckDbEngine(instance, await instance.connect());
  }

  constructor(instance, connection) {
    this.instance = instance;
    this.connection = connection;
    this.ready = Promise.resolve();
  }

  // Holds every run and query back until `preparation` (say, creating the sample data) has ended; a failed
  // preparation fails them all.
  prepare(preparation) {
    this.ready = preparation;
    preparation.catch(() => {});
  }

  // Runs one SQL text to its end, in the given catalog and schema when named. An abort of `signal`
  // interrupts the running statement; the promise then rejects with DuckDB's interrupt error.
  async run(sql, { signal, catalog, schema } = {}) {
    await this.ready;
    signal?.throwIfAborted();
    const connection = await this.instance.connect();
    const interrupt = () => connection.interrupt();
    signal?.addEventListener('abort', interrupt, { once: true });
    try {
      if (catalog || schema) {
        await connection.run(`USE ${[catalog, schema].filter(Boolean).map(quoteIdentifier).join('.')}`);
      }
      return new EngineResult(await connection.run(sql));
    } finally {
      signal?.removeEventListener('abort', interrupt);
      connection.closeSync();
    }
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
