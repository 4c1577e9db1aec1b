// The cells of one column of a DuckDB chunk as the texts the result operations hand out, read straight from
// the chunk's vector: the common scalar types are written from the vector's own arrays without making a
// DuckDB value object per cell (a million-row result has ten million cells); every other type, and values
// outside the ranges written here, go through the value object and `cellText`, the general path these texts
// must equal.
import { DuckDBDateValue, DuckDBTypeId as T } from '@duckdb/node-api';
import { cellText, millisecondFraction, TRINO_ENGINE } from './column_types.mjs';

const MICROS_PER_DAY = 86400000000;
// Dates repeat across a result (a timestamp column has one date per day): each day is written once.
const DATE_TEXTS_KEPT = 100000;
const dateTexts = new Map();

function dateText(days) {
  let text = dateTexts.get(days);
  if (text === undefined) {
    if (dateTexts.size >= DATE_TEXTS_KEPT) dateTexts.clear();
    text = String(new DuckDBDateValue(days));
    dateTexts.set(days, text);
  }
  return text;
}

const two = (number) => (number < 10 ? `0${number}` : String(number));

// "hh:mm:ss" and the microseconds without their trailing zeros, as DuckDB writes a time of day.
function timeOfDayText(micros) {
  const seconds = Math.floor(micros / 1000000);
  let fraction = micros - seconds * 1000000;
  let text = `${two(Math.floor(seconds / 3600))}:${two(Math.floor(seconds / 60) % 60)}:${two(seconds % 60)}`;
  if (fraction !== 0) {
    let digits = 6;
    while (fraction % 10 === 0) {
      fraction /= 10;
      digits -= 1;
    }
    text += `.${String(fraction).padStart(digits, '0')}`;
  }
  return text;
}

// A timestamp within the range a double holds exactly (about 1685 to 2255); undefined outside it.
function timestampText(micros) {
  if (micros > Number.MAX_SAFE_INTEGER || micros < -Number.MAX_SAFE_INTEGER) return undefined;
  const value = Number(micros);
  const days = Math.floor(value / MICROS_PER_DAY);
  return `${dateText(days)} ${timeOfDayText(value - days * MICROS_PER_DAY)}`;
}

// A scaled decimal within the range a double holds exactly; undefined outside it.
function decimalText(scaled, scale, factor) {
  if (scaled > Number.MAX_SAFE_INTEGER || scaled < -Number.MAX_SAFE_INTEGER) return undefined;
  const value = Number(scaled);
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
  return `${value < 0 ? '-' : ''}${whole}.${String(fraction).padStart(scale, '0')}`;
}

// Whether cell `index` of the vector holds a value: DuckDB's validity mask, when the vector has one, is a
// little-endian bit per row.
function validityOf(vector) {
  const { data, offset } = vector.validity ?? {};
  if (!data) return () => true;
  const bytes = new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  return (index) => ((bytes[(offset + index) >> 3] >> ((offset + index) & 7)) & 1) === 1;
}

// How the cells of a vector of this type are written: (vector) => (index) => text, or undefined when the
// general path writes them. `plain` texts need no escaping inside a JSON string.
function writerFor(type, engine) {
  switch (type.typeId) {
    case T.TINYINT: case T.SMALLINT: case T.INTEGER: case T.BIGINT:
    case T.UTINYINT: case T.USMALLINT: case T.UINTEGER: case T.UBIGINT:
    case T.FLOAT: case T.DOUBLE:
      return { plain: true, cells: ({ items }) => (index) => String(items[index]) };
    case T.BOOLEAN:
      return { plain: true, cells: ({ dataView }) => (index) => (dataView.getUint8(index) !== 0 ? 'true' : 'false') };
    case T.VARCHAR:
      return { plain: false, cells: (vector) => (index) => vector.getItem(index) };
    case T.DATE:
      return { plain: true, cells: ({ items }) => (index) => dateText(items[index]) };
    case T.TIMESTAMP: {
      const form = engine === TRINO_ENGINE ? millisecondFraction : (text) => text;
      return {
        plain: true,
        cells: ({ items }) => (index) => {
          const text = timestampText(items[index]);
          return text === undefined ? undefined : form(text);
        },
      };
    }
    case T.DECIMAL: {
      // DuckDB keeps decimals of 10 to 18 digits as 64-bit integers.
      if (type.width < 10 || type.width > 18 || type.scale === 0) return undefined;
      const factor = 10 ** type.scale;
      return {
        plain: true,
        cells: ({ dataView }) => (index) => decimalText(dataView.getBigInt64(index * 8, true), type.scale, factor),
      };
    }
    default:
      return undefined;
  }
}

// Appends the texts of rows [from, to) of one vector (null for NULL) to `texts`.
export function appendColumnTexts(texts, vector, type, engine, from, to) {
  const valid = validityOf(vector);
  const cell = writerFor(type, engine)?.cells(vector);
  for (let index = from; index < to; index += 1) {
    if (!valid(index)) {
      texts.push(null);
    } else {
      const text = cell?.(index);
      texts.push(text ?? cellText(vector.getItem(index), type, engine));
    }
  }
}

// Whether the texts of a column of this type never need escaping in a JSON string.
export function plainTexts(type, engine) {
  return writerFor(type, engine)?.plain ?? false;
}
