// The literals of the Trino-like engine that DuckDB, which runs its statements here, would read as other
// values, written as DuckDB reads the values the Trino engine gives them: X'<hex>' (a varbinary; DuckDB reads
// the text 'x<hex>') becomes from_hex('<hex>'), and DECIMAL '<number>' (a decimal of the literal's own
// precision and scale; DuckDB reads a DECIMAL(18,3)) becomes a cast to that decimal type. A literal the
// Trino engine refuses is refused here too, never read as something else.
import { ServiceError } from './query_executions.mjs';

const MAX_DECIMAL_PRECISION = 38;

// Strings, quoted names, comments, words, blanks, and any other character, in order.
const TOKENS = /'(?:[^']|'')*'?|"(?:[^"]|"")*"?|--[^\n]*|\/\*[\s\S]*?(?:\*\/|$)|[A-Za-z_][A-Za-z0-9_]*|\s+|./gy;

function refuse(message) {
  throw new ServiceError('InvalidRequestException', `line 1:1: ${message}`);
}

function stringValue(token) {
  return token.length >= 2 && token.endsWith("'") ? token.slice(1, -1).replaceAll("''", "'") : undefined;
}

function binaryLiteral(text) {
  const hex = text.replace(/\s+/g, '');
  if (!/^[0-9A-Fa-f]*$/.test(hex)) refuse('Binary literal can only contain hexadecimal digits');
  if (hex.length % 2 !== 0) refuse('Binary literal must contain an even number of digits');
  return `from_hex('${hex}')`;
}

function decimalLiteral(text) {
  const match = /^\s*([+-]?)(\d*)(?:\.(\d*))?\s*$/.exec(text);
  if (!match || (match[2] === '' && (match[3] ?? '') === '')) refuse(`Invalid DECIMAL literal: '${text}'`);
  const integral = match[2].replace(/^0+/, '');
  const scale = (match[3] ?? '').length;
  const precision = Math.max(integral.length + scale, 1);
  if (precision > MAX_DECIMAL_PRECISION) refuse(`DECIMAL literal out of range: '${text}'`);
  return `CAST('${text.replaceAll("'", "''")}' AS DECIMAL(${precision},${scale}))`;
}

export function translateTrinoLiterals(sql) {
  const tokens = sql.match(TOKENS) ?? [];
  let out = '';
  for (let i = 0; i < tokens.length; i += 1) {
    const token = tokens[i];
    const upper = token.toUpperCase();
    if (upper === 'X' && stringValue(tokens[i + 1] ?? '') !== undefined) {
      out += binaryLiteral(stringValue(tokens[i + 1]));
      i += 1;
    } else if (upper === 'DECIMAL') {
      const next = /^\s+$/.test(tokens[i + 1] ?? '') ? i + 2 : i + 1;
      const value = stringValue(tokens[next] ?? '');
      if (value === undefined) {
        out += token;
      } else {
        out += decimalLiteral(value);
        i = next;
      }
    } else {
      out += token;
    }
  }
  return out;
}
