// The rows of a finished execution as the result operations hand them out: a header row of column names
// first when the result has one, each cell a text or null, and continuation tokens that name a position.
import { cellText, columnInfo } from './column_types.mjs';
import { reportsRowCount } from './statements.mjs';
import { ServiceError } from './query_executions.mjs';

export class ResultRows {
  constructor(executions, execution) {
    this.execution = execution;
    this.result = execution.result;
    this.rowCountOnly = reportsRowCount(execution);
    this.header = executions.hasHeaderRow(execution) ? 1 : 0;
    // Text results of utility statements that are kept as objects come as one tab-separated cell per row.
    this.tabSeparated = executions.outputLocation(execution).endsWith('.txt') && execution.statementType === 'UTILITY';
    this.count = this.rowCountOnly ? 0 : this.header + this.result.rowCount;
  }

  columnInfo() {
    return this.rowCountOnly ? [] : this.result.columns.map((column) => columnInfo(column, this.execution.engine));
  }

  // Rows [start, end) as lists of cell texts (null for NULL).
  rows(start, end) {
    const last = Math.min(end, this.count);
    const rows = [];
    if (start >= last) return rows;
    if (start < this.header) rows.push(this.result.columns.map((column) => column.name));
    const { columns } = this.result;
    const engine = this.execution.engine;
    for (const values of this.result.slice(Math.max(start - this.header, 0), last - this.header)) {
      rows.push(values.map((value, i) => cellText(value, columns[i].duckdbType, engine)));
    }
    return this.tabSeparated ? rows.map((cells) => [cells.map((cell) => cell ?? '').join('\t')]) : rows;
  }

  // Rows [start, end) as JSON texts of the given form: each row an object holding `rowKey` with one object
  // per cell, {`cellKey`: text} or {} for NULL. Written by hand, as result pages are large and every
  // intermediate object would cost.
  rowsJson(start, end, rowKey, cellKey) {
    const cellPrefix = `{${JSON.stringify(cellKey)}:`;
    const rowPrefix = `{${JSON.stringify(rowKey)}:[`;
    return this.rows(start, end).map((cells) =>
      `${rowPrefix}${cells.map((cell) => (cell === null ? '{}' : `${cellPrefix}${JSON.stringify(cell)}}`)).join(',')}]}`);
  }

  token(position) {
    return position < this.count ? Buffer.from(`${this.execution.id}/${position}`).toString('base64url') : undefined;
  }

  // The position a continuation token names; 0 without a token.
  position(token) {
    if (token === undefined || token === null || token === '') return 0;
    const [id, position] = Buffer.from(String(token), 'base64url').toString('utf8').split('/');
    const at = Number(position);
    if (id !== this.execution.id || !Number.isInteger(at) || at < 0 || at > this.count) {
      throw new ServiceError('InvalidRequestException', 'The NextToken is not valid for this query execution.');
    }
    return at;
  }
}
