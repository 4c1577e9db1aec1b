// How the query service describes result columns and writes cells: type names in each engine's vocabulary
// (DuckDB's own names, or the Trino-like engine's) and in the data catalog's (Hive-style) vocabulary,
// precision and scale, and cell texts.
import { DuckDBDateValue, DuckDBTypeId as T } from '@duckdb/node-api';

export const DUCKDB_ENGINE = 'DuckDB';
export const TRINO_ENGINE = 'Lumara engine version 3';

// Decimal digits of the integer types, as the service reports them for Precision.
const INTEGER_DIGITS = new Map([
  [T.TINYINT, 3], [T.SMALLINT, 5], [T.INTEGER, 10], [T.BIGINT, 19], [T.HUGEINT, 39],
  [T.UTINYINT, 3], [T.USMALLINT, 5], [T.UINTEGER, 10], [T.UBIGINT, 20], [T.UHUGEINT, 39],
]);

const TRINO_SCALARS = new Map([
  [T.BOOLEAN, 'boolean'], [T.TINYINT, 'tinyint'], [T.SMALLINT, 'smallint'], [T.INTEGER, 'integer'],
  [T.BIGINT, 'bigint'], [T.UTINYINT, 'smallint'], [T.USMALLINT, 'integer'], [T.UINTEGER, 'bigint'],
  [T.FLOAT, 'real'], [T.DOUBLE, 'double'], [T.VARCHAR, 'varchar'], [T.BLOB, 'varbinary'], [T.DATE, 'date'],
  [T.TIME, 'time'], [T.TIME_TZ, 'time with time zone'], [T.TIMESTAMP, 'timestamp'], [T.TIMESTAMP_S, 'timestamp'],
  [T.TIMESTAMP_MS, 'timestamp'], [T.TIMESTAMP_NS, 'timestamp'], [T.TIMESTAMP_TZ, 'timestamp with time zone'],
  [T.INTERVAL, 'interval day to second'], [T.UUID, 'uuid'], [T.ENUM, 'varchar'], [T.SQLNULL, 'unknown'],
]);

const CATALOG_SCALARS = new Map([
  ...TRINO_SCALARS,
  [T.INTEGER, 'int'], [T.USMALLINT, 'int'], [T.FLOAT, 'float'], [T.VARCHAR, 'string'], [T.ENUM, 'string'],
  [T.UUID, 'string'], [T.BLOB, 'binary'],
]);

function wideDecimal(type) {
  return type.typeId === T.UBIGINT ? 'decimal(20,0)' : 'decimal(38,0)';
}

// The type text of a column as the Trino-like engine names it.
export function trinoTypeName(type) {
  switch (type.typeId) {
    case T.DECIMAL: return `decimal(${type.width},${type.scale})`;
    case T.UBIGINT: case T.HUGEINT: case T.UHUGEINT: return wideDecimal(type);
    case T.LIST: case T.ARRAY: return `array(${trinoTypeName(type.valueType)})`;
    case T.MAP: return `map(${trinoTypeName(type.keyType)}, ${trinoTypeName(type.valueType)})`;
    case T.STRUCT:
      return `row(${type.entryNames.map((name, i) => `${name} ${trinoTypeName(type.entryTypes[i])}`).join(', ')})`;
    default: return TRINO_SCALARS.get(type.typeId) ?? 'varchar';
  }
}

// The type text of a table column as the data catalog spells it.
export function catalogTypeName(type) {
  switch (type.typeId) {
    case T.DECIMAL: return `decimal(${type.width},${type.scale})`;
    case T.UBIGINT: case T.HUGEINT: case T.UHUGEINT: return wideDecimal(type);
    case T.LIST: case T.ARRAY: return `array<${catalogTypeName(type.valueType)}>`;
    case T.MAP: return `map<${catalogTypeName(type.keyType)},${catalogTypeName(type.valueType)}>`;
    case T.STRUCT:
      return `struct<${type.entryNames.map((name, i) => `${name}:${catalogTypeName(type.entryTypes[i])}`).join(',')}>`;
    default: return CATALOG_SCALARS.get(type.typeId) ?? 'string';
  }
}

const NAMED_TYPES = new Map([
  ['TIMESTAMP WITH TIME ZONE', T.TIMESTAMP_TZ], ['TIME WITH TIME ZONE', T.TIME_TZ], ['NULL', T.SQLNULL],
  ['"NULL"', T.SQLNULL],
]);

// A type as DuckDB's catalog writes it ("DECIMAL(18,4)", "STRUCT(\"a b\" INTEGER, c VARCHAR[])[]", ...) read into
// the fields of DuckDB's type objects that the namings above use.
export function parseDuckDbTypeText(text) {
  let at = 0;
  const skipBlanks = () => {
    while (text[at] === ' ') at += 1;
  };
  const name = () => {
    skipBlanks();
    if (text[at] === '"') {
      const end = text.indexOf('"', at + 1);
      const quoted = text.slice(at + 1, end);
      at = end + 1;
      return quoted;
    }
    const start = at;
    while (at < text.length && !'([,) '.includes(text[at])) at += 1;
    return text.slice(start, at);
  };
  const type = () => {
    skipBlanks();
    const start = at;
    while (at < text.length && !'([,)'.includes(text[at])) at += 1;
    const base = text.slice(start, at).trim().toUpperCase();
    let parsed = { typeId: NAMED_TYPES.get(base) ?? T[base] ?? T.VARCHAR };
    if (text[at] === '(') {
      at += 1;
      const args = [];
      while (at < text.length && text[at] !== ')') {
        if (base === 'STRUCT' || base === 'UNION') {
          const field = name();
          args.push([field, type()]);
        } else if (base === 'MAP') {
          args.push(type());
        } else {
          const argStart = at;
          while (at < text.length && text[at] !== ',' && text[at] !== ')') at += text[at] === "'" ? text.indexOf("'", at + 1) - at + 1 : 1;
          args.push(text.slice(argStart, at).trim());
        }
        skipBlanks();
        if (text[at] === ',') at += 1;
      }
      at += 1;
      if (base === 'DECIMAL') parsed = { typeId: T.DECIMAL, width: Number(args[0]), scale: Number(args[1] ?? 0) };
      if (base === 'MAP') parsed = { typeId: T.MAP, keyType: args[0], valueType: args[1] };
      if (base === 'STRUCT') {
        parsed = { typeId: T.STRUCT, entryNames: args.map(([field]) => field), entryTypes: args.map(([, t]) => t) };
      }
    }
    while (text[at] === '[') {
      const close = text.indexOf(']', at);
      parsed = { typeId: close === at + 1 ? T.LIST : T.ARRAY, valueType: parsed };
      at = close + 1;
    }
    return parsed;
  };
  return type();
}

function precisionAndScale(type) {
  if (type.typeId === T.DECIMAL) return [type.width, type.scale];
  if (INTEGER_DIGITS.has(type.typeId)) return [INTEGER_DIGITS.get(type.typeId), 0];
  if (type.typeId === T.DOUBLE) return [17, 0];
  if (type.typeId === T.FLOAT) return [9, 0];
  if (type.typeId === T.VARCHAR) return [2147483647, 0];
  return [0, 0];
}

// The ColumnInfo the service reports for one result column.
export function columnInfo(column, engine) {
  const [precision, scale] = precisionAndScale(column.duckdbType);
  return {
    CatalogName: 'hive',
    SchemaName: '',
    TableName: '',
    Name: column.name,
    Label: column.name,
    Type: engine === TRINO_ENGINE ? trinoTypeName(column.duckdbType) : column.type,
    Precision: precision,
    Scale: scale,
    Nullable: 'UNKNOWN',
    CaseSensitive: column.duckdbType.typeId === T.VARCHAR,
  };
}

function hexPairs(bytes) {
  return Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join(' ');
}

// "hh:mm:ss" or "... hh:mm:ss.ffffff" with the fraction written with exactly three digits (millisecond
// precision, as the Trino-like engine's default timestamp and time types).
export function millisecondFraction(text) {
  const [whole, fraction = ''] = text.split('.');
  return `${whole}.${fraction.padEnd(3, '0').slice(0, 3)}`;
}

function pad(number, width = 2) {
  return String(number).padStart(width, '0');
}

// A day-time interval as "d hh:mm:ss.fff"; a year-month one as "y-m". An interval that mixes both has no
// text of either kind and keeps DuckDB's own.
function trinoInterval(value) {
  const { months, days } = value;
  if (months !== 0) return days === 0 && value.micros === 0n ? `${months < 0 ? '-' : ''}${Math.floor(Math.abs(months) / 12)}-${Math.abs(months) % 12}` : String(value);
  const total = BigInt(days) * 86400000000n + value.micros;
  const negative = total < 0n;
  let rest = negative ? -total : total;
  const millis = (rest / 1000n) % 1000n;
  rest /= 1000000n;
  const seconds = rest % 60n;
  const minutes = (rest / 60n) % 60n;
  const hours = (rest / 3600n) % 24n;
  const wholeDays = rest / 86400n;
  return `${negative ? '-' : ''}${wholeDays} ${pad(hours)}:${pad(minutes)}:${pad(seconds)}.${pad(millis, 3)}`;
}

function trinoCellText(value, type) {
  switch (type.typeId) {
    case T.BLOB: return hexPairs(value.bytes);
    case T.TIMESTAMP: case T.TIMESTAMP_S: case T.TIMESTAMP_MS: case T.TIMESTAMP_NS: case T.TIME:
      return millisecondFraction(String(value));
    case T.TIMESTAMP_TZ: {
      const text = String(value);
      return text.endsWith('+00') ? `${millisecondFraction(text.slice(0, -3))} UTC` : text;
    }
    case T.INTERVAL: return trinoInterval(value);
    case T.DATE: return dateText(value.days);
    case T.FLOAT: return floatingText(shortestReal(value));
    case T.DOUBLE: return floatingText(value);
    default: return String(value);
  }
}

// Bytes a BLOB's text writes as "\xHH": the engine's cast to VARCHAR escapes the backslash as well as control
// bytes, quotes and bytes from 0x7F, so that the text reads back as the very bytes. (The client library's own
// text of a blob leaves the backslash bare, which makes the four characters \x41 and the byte 0x41 alike.)
function escapedInBlobText(byte) {
  return byte <= 0x1f || byte === 0x22 || byte === 0x27 || byte === 0x5c || byte >= 0x7f;
}

// A BLOB as DuckDB's engine writes it.
export function duckDbBlobText(bytes) {
  let text = '';
  for (const byte of bytes) {
    text += escapedInBlobText(byte)
      ? `\\x${byte.toString(16).toUpperCase().padStart(2, '0')}`
      : String.fromCharCode(byte);
  }
  return text;
}

// DuckDB keeps the dates 'infinity' and '-infinity' as the largest and smallest day numbers, which the client
// library writes as the calendar dates they would be; the engine writes their names.
const INFINITE_DAYS = 2147483647;

// A DATE (its day number) as the engine writes it.
export function dateText(days) {
  if (days === INFINITE_DAYS) return 'infinity';
  if (days === -INFINITE_DAYS) return '-infinity';
  return String(new DuckDBDateValue(days));
}

// A DOUBLE or REAL as the engine writes it where the client library's text differs: negative zero keeps its
// sign ("-0.0"; JavaScript writes "0").
export function floatingText(number) {
  return number === 0 && 1 / number < 0 ? '-0.0' : String(number);
}

// A REAL as the number of its shortest text: the client library widens it to the double it equals, whose
// text is another number's (0.1 as 0.10000000149011612); the engine writes the fewest digits that read back
// as the REAL.
export function shortestReal(number) {
  if (!Number.isFinite(number) || number === 0) return number;
  for (let digits = 1; digits < 9; digits += 1) {
    const shorter = Number(number.toPrecision(digits));
    if (Math.fround(shorter) === number) return shorter;
  }
  return Number(number.toPrecision(9));
}

function duckDbCellText(value, type) {
  switch (type.typeId) {
    case T.BLOB: return duckDbBlobText(value.bytes);
    case T.DATE: return dateText(value.days);
    case T.FLOAT: return floatingText(shortestReal(value));
    case T.DOUBLE: return floatingText(value);
    default: return String(value);
  }
}

// The text of one cell (null for SQL NULL). DuckDB's engine writes DuckDB's own text; the Trino-like engine
// writes binaries as spaced hexadecimal pairs, times and timestamps to the millisecond, timestamps with time
// zone with the zone's name, and intervals in its own two forms.
export function cellText(value, type, engine) {
  if (value === null || value === undefined) return null;
  return engine === TRINO_ENGINE ? trinoCellText(value, type) : duckDbCellText(value, type);
}
