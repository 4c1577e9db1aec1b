// The rows of a finished execution as the result operations hand them out: a header row of column names
// first when the result has one, each cell a text or null, and continuation tokens that name a position.
import { columnInfo } from './column_types.mjs';
import { appendColumnTexts, plainTexts } from './column_texts.mjs';
import { reportsRowCount } from './statements.mjs';
import { ServiceError } from './query_executions.mjs';

// Characters a JSON string cannot hold as they are.
const NEEDS_ESCAPE = /["\\\u0000-\u001f\u2028\u2029\ud800-\udfff]/;

// A text as it stands between the quotes of a JSON string (null stays null).
function jsonStringContent(text) {
  return text === null || !NEEDS_ESCAPE.test(text) ? text : JSON.stringify(text).slice(1, -1);
}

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

  // Data rows [start, end) (the header row not counted) as one list of cell texts per column, written
  // straight from the engine's vectors.
  textColumns(start, end) {
    const { columns } = this.result;
    const texts = columns.map(() => []);
    for (const { vectors, from, to } of this.result.vectorRanges(start, end)) {
      vectors.forEach((vector, i) => appendColumnTexts(texts[i], vector, columns[i].duckdbType, this.execution.engine, from, to));
    }
    return texts;
  }

  // The data rows of [start, end) as texts by column, and the header row's names when it falls inside.
  pieces(start, end) {
    const last = Math.min(end, this.count);
    if (start >= last) return { header: null, columns: [] };
    return {
      header: start < this.header ? this.result.columns.map((column) => column.name) : null,
      columns: this.textColumns(Math.max(start - this.header, 0), last - this.header),
    };
  }

  // Rows [start, end) as lists of cell texts (null for NULL).
  rows(start, end) {
    const { header, columns } = this.pieces(start, end);
    const rows = header ? [header] : [];
    const count = columns.length === 0 ? 0 : columns[0].length;
    for (let row = 0; row < count; row += 1) rows.push(columns.map((texts) => texts[row]));
    return this.tabSeparated ? rows.map((cells) => [cells.map((cell) => cell ?? '').join('\t')]) : rows;
  }

  // Rows [start, end) as JSON texts of the given form: each row an object holding `rowKey` with one object
  // per cell, {`cellKey`: text} or {} for NULL. Written by hand, as result pages are large and every
  // intermediate object would cost: a row without NULLs is its cell texts joined by the text between two
  // cells, which leaves one flat string per row (strings built piece by piece cost far more to send).
  rowsJson(start, end, rowKey, cellKey) {
    const cellPrefix = `{${JSON.stringify(cellKey)}:`;
    const rowPrefix = `{${JSON.stringify(rowKey)}:[`;
    const cellJson = (cell) => (cell === null ? '{}' : `${cellPrefix}${JSON.stringify(cell)}}`);
    const rowJson = (cells) => `${rowPrefix}${cells.map(cellJson).join(',')}]}`;
    if (this.tabSeparated) return this.rows(start, end).map(rowJson);
    const { header, columns } = this.pieces(start, end);
    const lines = header ? [rowJson(header)] : [];
    const engine = this.execution.engine;
    const contents = columns.map((texts, i) =>
      (plainTexts(this.result.columns[i].duckdbType, engine) ? texts : texts.map(jsonStringContent)));
    const open = `${rowPrefix}${cellPrefix}"`;
    const between = `"},${cellPrefix}"`;
    const count = columns.length === 0 ? 0 : columns[0].length;
    const cells = new Array(columns.length);
    for (let row = 0; row < count; row += 1) {
      let nulls = false;
      for (let column = 0; column < columns.length; column += 1) {
        cells[column] = contents[column][row];
        nulls ||= cells[column] === null;
      }
      lines.push(nulls ? rowJson(columns.map((texts) => texts[row])) : `${open}${cells.join(between)}"}]}`);
    }
    return lines;
  }

  // The lines of rowsJson as UTF-8 bytes, each followed by `separator` but the last: written line by line
  // into one buffer, which costs a fraction of joining a page's lines into one string first.
  rowsJsonBytes(start, end, rowKey, cellKey, separator) {
    const lines = this.rowsJson(start, end, rowKey, cellKey);
    const units = lines.reduce((sum, line) => sum + line.length + separator.length, 0);
    // At most three bytes of UTF-8 for each UTF-16 unit.
    const bytes = Buffer.allocUnsafe(units * 3);
    let at = 0;
    lines.forEach((line, i) => {
      at += bytes.write(line, at);
      if (i + 1 < lines.length) at += bytes.write(separator, at);
    });
    return bytes.subarray(0, at);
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
