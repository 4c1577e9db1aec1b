// Result rows written as UTF-8 bytes straight from DuckDB's vectors into one buffer per piece, in the forms
// the result operations hand them out: JSON rows of cell objects (result pages, the results stream) and
// quoted CSV records (result objects). The common scalar cells are written from the vector's own storage
// without making a JavaScript string or value per cell; every other cell, and values outside the ranges
// written here, take the general path: the cell's text (`cellText`), escaped for the form, then encoded.
// The bytes must equal what writing the general texts gives (see result_rows.test.mjs).
import { DuckDBTypeId as T } from '@duckdb/node-api';
import { cellText, dateText, floatingText, shortestReal, TRINO_ENGINE } from './column_types.mjs';
import { validityOf } from '../duckdb_engine.mjs';

const MICROS_PER_DAY = 86400000000;
const TWO_TO_32 = 4294967296;
// A 64-bit integer whose upper word lies in [-2^21, 2^21) is within the range a double holds exactly.
const SAFE_HIGH_WORD = 2097152;
// The most bytes a cell written from the vector's storage takes (a timestamp, at most about 40).
const MOST_DIRECT_CELL_BYTES = 64;
const POWERS_OF_TEN = Array.from({ length: 17 }, (_, i) => 10 ** i);
const [QUOTE, BACKSLASH, COMMA, SPACE, COLON, DOT, MINUS, ZERO, OPEN_BRACKET, NULL_INITIAL] =
  ['"', '\\', ',', ' ', ':', '.', '-', '0', '[', 'n'].map((text) => text.charCodeAt(0));

// Characters a JSON string cannot hold as they are.
const NEEDS_JSON_ESCAPE = /["\\\u0000-\u001f\u2028\u2029\ud800-\udfff]/;

// A text as it stands between the quotes of a JSON string.
function jsonStringContent(text) {
  return NEEDS_JSON_ESCAPE.test(text) ? JSON.stringify(text).slice(1, -1) : text;
}

// The ASCII bytes a form copies from a text's storage as they are (1), or leaves to the general path (0).
function copiedBytes(refused) {
  const table = new Uint8Array(256);
  for (let byte = 0; byte < 0x80; byte += 1) table[byte] = refused(byte) ? 0 : 1;
  return table;
}

const encoded = (text) => new Uint8Array(Buffer.from(text, 'utf8'));

// Rows as JSON objects: {"<rowKey>":[{"<cellKey>":"<text>"},{},...]} ({} for NULL), `between` written
// between two rows and `after` after each.
export function jsonRows(rowKey, cellKey, { between = '', after = '' } = {}) {
  return {
    rowOpen: encoded(`{${JSON.stringify(rowKey)}:[`),
    rowClose: encoded(`]}${after}`),
    between: encoded(between),
    cellOpen: encoded(`{${JSON.stringify(cellKey)}:"`),
    cellClose: encoded('"}'),
    nullCell: encoded('{}'),
    escape: jsonStringContent,
    copied: copiedBytes((byte) => byte < 0x20 || byte === QUOTE || byte === BACKSLASH),
  };
}

// Rows as CSV records, each ended by a newline: every value quoted with inner quotes doubled, NULL as an
// empty field.
export const CSV_ROWS = {
  rowOpen: encoded(''),
  rowClose: encoded('\n'),
  between: encoded(''),
  cellOpen: encoded('"'),
  cellClose: encoded('"'),
  nullCell: encoded(''),
  escape: (text) => text.replaceAll('"', '""'),
  copied: copiedBytes((byte) => byte === QUOTE),
};

// The buffer rows are written into, kept between pieces (writing is synchronous); each piece is copied out.
class ByteSink {
  constructor() {
    this.bytes = Buffer.allocUnsafe(1 << 16);
    this.at = 0;
  }

  reserve(count) {
    if (this.at + count <= this.bytes.length) return;
    const larger = Buffer.allocUnsafe(Math.max(this.bytes.length * 2, this.at + count));
    this.bytes.copy(larger, 0, 0, this.at);
    this.bytes = larger;
  }

  // Bytes the caller reserved room for: a few copied one by one, more with one copy (which costs about as
  // much as copying eight bytes one by one).
  put(source) {
    const { bytes } = this;
    if (source.length > 8) {
      bytes.set(source, this.at);
      this.at += source.length;
      return;
    }
    let { at } = this;
    for (let i = 0; i < source.length; i += 1) bytes[at++] = source[i];
    this.at = at;
  }

  // A text of ASCII characters the caller reserved room for.
  ascii(text) {
    const { bytes } = this;
    let { at } = this;
    for (let i = 0; i < text.length; i += 1) bytes[at++] = text.charCodeAt(i);
    this.at = at;
  }

  text(text) {
    this.reserve(text.length * 3);
    this.at += this.bytes.write(text, this.at);
  }

  take() {
    const piece = Buffer.from(this.bytes.subarray(0, this.at));
    this.at = 0;
    return piece;
  }
}

const sink = new ByteSink();

// Writes a safe integer's decimal digits at `at`; answers where they end.
function putInteger(bytes, at, value) {
  let rest = value;
  let start = at;
  if (rest < 0) {
    bytes[start++] = MINUS;
    rest = -rest;
  }
  let digits = 1;
  while (digits < 16 && rest >= POWERS_OF_TEN[digits]) digits += 1;
  const end = start + digits;
  for (let i = end - 1; i > start; i -= 1) {
    const quotient = Math.floor(rest / 10);
    bytes[i] = ZERO + (rest - quotient * 10);
    rest = quotient;
  }
  bytes[start] = ZERO + rest;
  return end;
}

// Writes `value` (0 to 99) as two digits.
function putTwoDigits(bytes, at, value) {
  const tens = Math.floor(value / 10);
  bytes[at] = ZERO + tens;
  bytes[at + 1] = ZERO + (value - tens * 10);
}

// Writes the `count` low decimal digits of `value`, zeros first.
function putFixedDigits(bytes, at, value, count) {
  let rest = value;
  for (let i = at + count - 1; i >= at; i -= 1) {
    const quotient = Math.floor(rest / 10);
    bytes[i] = ZERO + (rest - quotient * 10);
    rest = quotient;
  }
}

// The two 32-bit words of each 64-bit value of a vector's storage: (index) => the value as a number, or
// undefined beyond the range a double holds exactly.
function int64Reader(buffer, byteOffset, count, unsigned) {
  const low = new Uint32Array(buffer, byteOffset, count * 2);
  const high = unsigned ? low : new Int32Array(buffer, byteOffset, count * 2);
  return (index) => {
    const upper = high[index * 2 + 1];
    if (upper >= SAFE_HIGH_WORD || upper < -SAFE_HIGH_WORD) return undefined;
    return upper * TWO_TO_32 + low[index * 2];
  };
}

// The texts of a vector's floating-point numbers, each as String() writes it, made for the whole vector at
// once: JSON.stringify of a list of numbers writes them alike ("[t0,t1,...]", null for those not finite) at a
// fraction of the cost of one String() per number. `starts` holds where each text begins, and one past the
// last text's end.
const numberTextsOfVector = new WeakMap();

function numberTexts(vector) {
  let made = numberTextsOfVector.get(vector);
  if (made === undefined) {
    const numbers = vector.items instanceof Float32Array ? Array.from(vector.items, shortestReal) : Array.from(vector.items);
    const texts = Buffer.from(JSON.stringify(numbers), 'latin1');
    const starts = new Int32Array(vector.items.length + 1);
    let count = 0;
    for (let at = 0; at < texts.length; at += 1) {
      if (texts[at] === COMMA || texts[at] === OPEN_BRACKET) starts[count++] = at + 1;
    }
    starts[count] = texts.length;
    made = { texts, starts };
    numberTextsOfVector.set(vector, made);
  }
  return made;
}

// Dates repeat across a result: each day's bytes are made once.
const DATE_BYTES_KEPT = 100000;
const dateBytesByDay = new Map();

function dateBytes(days) {
  let bytes = dateBytesByDay.get(days);
  if (bytes === undefined) {
    if (dateBytesByDay.size >= DATE_BYTES_KEPT) dateBytesByDay.clear();
    bytes = encoded(dateText(days));
    dateBytesByDay.set(days, bytes);
  }
  return bytes;
}

// "hh:mm:ss" and the fraction as the engine writes a timestamp's time of day: DuckDB's microseconds without
// their trailing zeros (none when zero), or the Trino-like engine's three digits of milliseconds.
function putTimeOfDay(out, micros, milliseconds) {
  const { bytes } = out;
  const at = out.at;
  const seconds = Math.floor(micros / 1000000);
  let fraction = micros - seconds * 1000000;
  putTwoDigits(bytes, at, Math.floor(seconds / 3600));
  bytes[at + 2] = COLON;
  putTwoDigits(bytes, at + 3, Math.floor(seconds / 60) % 60);
  bytes[at + 5] = COLON;
  putTwoDigits(bytes, at + 6, seconds % 60);
  out.at = at + 8;
  if (milliseconds) {
    bytes[out.at] = DOT;
    putFixedDigits(bytes, out.at + 1, Math.floor(fraction / 1000), 3);
    out.at += 4;
  } else if (fraction !== 0) {
    let digits = 6;
    while (fraction % 10 === 0) {
      fraction /= 10;
      digits -= 1;
    }
    bytes[out.at] = DOT;
    putFixedDigits(bytes, out.at + 1, fraction, digits);
    out.at += 1 + digits;
  }
}

// How the cells of a vector of this type are written from its storage: (vector, form) => (out, index) =>
// whether the cell was written (false: the general path writes it); undefined when the general path writes
// every cell. Each direct cell takes at most MOST_DIRECT_CELL_BYTES.
function directWriterFor(type, engine) {
  switch (type.typeId) {
    case T.TINYINT: case T.SMALLINT: case T.INTEGER: case T.UTINYINT: case T.USMALLINT: case T.UINTEGER:
      return ({ items }) => (out, index) => {
        out.at = putInteger(out.bytes, out.at, items[index]);
        return true;
      };
    case T.BIGINT: case T.UBIGINT:
      return ({ items }) => {
        const read = int64Reader(items.buffer, items.byteOffset, items.length, type.typeId === T.UBIGINT);
        return (out, index) => {
          const value = read(index);
          if (value === undefined) return false;
          out.at = putInteger(out.bytes, out.at, value);
          return true;
        };
      };
    case T.FLOAT: case T.DOUBLE:
      return (vector) => {
        const { texts, starts } = numberTexts(vector);
        return (out, index) => {
          const start = starts[index];
          // JSON writes a number that is not finite as null, and negative zero as 0: those take their own text.
          if (texts[start] === NULL_INITIAL || (texts[start] === ZERO && starts[index + 1] - start === 2)) {
            out.ascii(floatingText(vector.items[index]));
          } else {
            out.put(texts.subarray(start, starts[index + 1] - 1));
          }
          return true;
        };
      };
    case T.BOOLEAN:
      return ({ dataView }) => (out, index) => {
        out.ascii(dataView.getUint8(index) !== 0 ? 'true' : 'false');
        return true;
      };
    case T.VARCHAR:
      // Texts of up to 12 bytes are kept inside the vector's 16-byte entries (after their length); those of
      // plain ASCII characters the form takes as they are are copied.
      return ({ dataView }, { copied }) => {
        const entries = new Uint8Array(dataView.buffer, dataView.byteOffset, dataView.byteLength);
        return (out, index) => {
          const entry = index * 16;
          const length = dataView.getUint32(entry, true);
          if (length > 12) return false;
          const { bytes, at } = out;
          for (let i = 0; i < length; i += 1) {
            const byte = entries[entry + 4 + i];
            if (copied[byte] === 0) return false;
            bytes[at + i] = byte;
          }
          out.at = at + length;
          return true;
        };
      };
    case T.DATE:
      return ({ items }) => (out, index) => {
        out.put(dateBytes(items[index]));
        return true;
      };
    case T.TIMESTAMP: {
      const milliseconds = engine === TRINO_ENGINE;
      return ({ items }) => {
        const read = int64Reader(items.buffer, items.byteOffset, items.length, false);
        return (out, index) => {
          const micros = read(index);
          if (micros === undefined) return false;
          const days = Math.floor(micros / MICROS_PER_DAY);
          out.put(dateBytes(days));
          out.bytes[out.at++] = SPACE;
          putTimeOfDay(out, micros - days * MICROS_PER_DAY, milliseconds);
          return true;
        };
      };
    }
    case T.DECIMAL: {
      // DuckDB keeps decimals of 10 to 18 digits as 64-bit integers.
      if (type.width < 10 || type.width > 18 || type.scale === 0) return undefined;
      const { scale } = type;
      const factor = 10 ** scale;
      return ({ dataView }) => {
        const read = int64Reader(dataView.buffer, dataView.byteOffset, dataView.byteLength / 8, false);
        return (out, index) => {
          const value = read(index);
          if (value === undefined) return false;
          const magnitude = Math.abs(value);
          let whole = Math.floor(magnitude / factor);
          let fraction = magnitude - whole * factor;
          // The division rounds: put the parts right where it rounded across a whole number.
          if (fraction < 0) {
            whole -= 1;
            fraction += factor;
          } else if (fraction >= factor) {
            whole += 1;
            fraction -= factor;
          }
          const { bytes } = out;
          if (value < 0) bytes[out.at++] = MINUS;
          out.at = putInteger(bytes, out.at, whole);
          bytes[out.at] = DOT;
          putFixedDigits(bytes, out.at + 1, fraction, scale);
          out.at += 1 + scale;
          return true;
        };
      };
    }
    default:
      return undefined;
  }
}

function putRowStart(form, first) {
  if (!first) sink.put(form.between);
  sink.put(form.rowOpen);
}

// A cell of the given text, room for its opening reserved.
function putTextCell(form, text) {
  sink.put(form.cellOpen);
  sink.text(form.escape(text));
  sink.reserve(form.cellClose.length);
  sink.put(form.cellClose);
}

// Rows of cell texts (null for NULL).
function putTextRows(rows, form) {
  rows.forEach((cells, row) => {
    sink.reserve(form.between.length + form.rowOpen.length);
    putRowStart(form, row === 0);
    cells.forEach((cell, column) => {
      sink.reserve(1 + form.cellOpen.length + form.nullCell.length);
      if (column > 0) sink.bytes[sink.at++] = COMMA;
      if (cell === null) {
        sink.put(form.nullCell);
      } else {
        putTextCell(form, cell);
      }
    });
    sink.reserve(form.rowClose.length);
    sink.put(form.rowClose);
  });
}

// Rows of an engine result: `pieces` are the chunks' { vectors, from, to } (EngineResult.vectorRanges).
function putVectorRows(pieces, columns, engine, form, first) {
  const writers = columns.map((column) => directWriterFor(column.duckdbType, engine));
  const cellRoom = 1 + form.cellOpen.length + form.cellClose.length + Math.max(form.nullCell.length, MOST_DIRECT_CELL_BYTES);
  const rowRoom = form.between.length + form.rowOpen.length + form.rowClose.length + columns.length * cellRoom;
  let firstRow = first;
  for (const { vectors, from, to } of pieces) {
    const cells = vectors.map((vector, i) => writers[i]?.(vector, form));
    const valid = vectors.map(validityOf);
    for (let row = from; row < to; row += 1) {
      sink.reserve(rowRoom);
      putRowStart(form, firstRow);
      firstRow = false;
      for (let column = 0; column < vectors.length; column += 1) {
        if (column > 0) sink.bytes[sink.at++] = COMMA;
        if (valid[column] === null || valid[column](row)) {
          const cellStart = sink.at;
          sink.put(form.cellOpen);
          if (cells[column] !== undefined && cells[column](sink, row)) {
            sink.put(form.cellClose);
            continue;
          }
          sink.at = cellStart;
          const text = cellText(vectors[column].getItem(row), columns[column].duckdbType, engine);
          if (text !== null) {
            putTextCell(form, text);
            // Room for the rest of the row again, as the text may have taken some of it.
            sink.reserve(rowRoom);
            continue;
          }
        }
        sink.put(form.nullCell);
      }
      sink.put(form.rowClose);
    }
  }
}

// Rows in the given form as one buffer: first `texts`, rows of cell texts (null for NULL), then the rows of
// an engine result's `pieces` (EngineResult.vectorRanges) of the given `columns`, written as `engine` writes
// its cells; the UTF-8 bytes of the texts `before` and `after` enclose them.
export function rowBytes(form, { texts = [], pieces = [], columns = [], engine, before = '', after = '' } = {}) {
  sink.at = 0;
  sink.text(before);
  putTextRows(texts, form);
  putVectorRows(pieces, columns, engine, form, texts.length === 0);
  sink.text(after);
  return sink.take();
}
