// The rows of a finished execution as the result operations hand them out: a header row of column names
// first when the result has one, each cell a text or null, and continuation tokens that name a position.
import { cellText, columnInfo } from './column_types.mjs';
import { rowBytes } from './row_bytes.mjs';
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
    if (start >= last) return [];
    const { columns } = this.result;
    const rows = start < this.header ? [columns.map((column) => column.name)] : [];
    const engine = this.execution.engine;
    for (const values of this.result.slice(Math.max(start - this.header, 0), last - this.header)) {
      rows.push(values.map((value, i) => cellText(value, columns[i].duckdbType, engine)));
    }
    return this.tabSeparated ? rows.map((cells) => [cells.map((cell) => cell ?? '').join('\t')]) : rows;
  }

  // Rows [start, end) in a form of row_bytes.mjs, as one buffer, between the texts `before` and `after`. Text
  // results of utility statements are one cell per row.
  rowBytes(start, end, form, { before = '', after = '' } = {}) {
    if (this.tabSeparated) return rowBytes(form, { texts: this.rows(start, end), before, after });
    const last = Math.min(end, this.count);
    if (start >= last) return rowBytes(form, { before, after });
    const { columns } = this.result;
    const header = start < this.header ? [columns.map((column) => column.name)] : [];
    const pieces = this.result.vectorRanges(Math.max(start - this.header, 0), last - this.header);
    return rowBytes(form, { texts: header, pieces, columns, engine: this.execution.engine, before, after });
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
