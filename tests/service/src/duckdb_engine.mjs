// The DuckDB engine behind the stand-in: one in-memory database, queried with SQL texts.
import { DuckDBInstance } from '@duckdb/node-api';

export class DuckDbEngine {
  static async open(path = ':memory:') {
    const instance = await DuckDBInstance.create(path);
    return new DuckDbEngine(instance, await instance.connect());
  }

  constructor(instance, connection) {
    this.instance = instance;
    this.connection = connection;
  }

  // Rows as plain objects with JSON-friendly values.
  async query(sql) {
    const reader = await this.connection.runAndReadAll(sql);
    return reader.getRowObjectsJson();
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
