// What the query service makes of a statement text: its statement type and substatement type, and the
// text with the execution parameters put in place of its "?" markers.

// Leading words after white space, comments and opening parentheses, upper-cased.
function leadingWords(sql, count) {
  const words = [];
  const pattern = /\s+|--[^\n]*|\/\*[\s\S]*?\*\/|\(|"((?:[^"]|"")*)"|([A-Za-z_][A-Za-z0-9_]*)|./y;
  let match;
  while (words.length < count && (match = pattern.exec(sql)) !== null) {
    if (match[2] !== undefined) words.push(match[2].toUpperCase());
    else if (match[1] !== undefined) words.push(match[1]);
    else if (!/^(\s|--|\/\*|\()/.test(match[0])) break;
  }
  return words;
}

const DUCKDB_SELECT = 1;
const DUCKDB_INSERT = 2;
const DUCKDB_UPDATE = 3;
const DUCKDB_EXPLAIN = 4;
const DUCKDB_DELETE = 5;
const DUCKDB_MERGE = 30;

const UTILITY_KEYWORDS = new Map([
  ['SHOW', (words) => ({ TABLES: 'SHOW_TABLES', COLUMNS: 'SHOW_COLUMNS', DATABASES: 'SHOW_DATABASES',
    SCHEMAS: 'SHOW_DATABASES', VIEWS: 'SHOW_VIEWS', CREATE: 'SHOW_CREATE_TABLE' }[words[1]] ?? 'SHOW_TABLES')],
  ['DESCRIBE', () => 'DESCRIBE_TABLE'],
  ['DESC', () => 'DESCRIBE_TABLE'],
  ['EXPLAIN', () => 'EXPLAIN'],
]);

function objectStatement(verb, words) {
  const rest = words.slice(1).filter((word) => !['OR', 'REPLACE', 'TEMP', 'TEMPORARY', 'IF', 'NOT', 'EXISTS'].includes(word));
  const object = rest[0];
  if (object === 'VIEW') return verb === 'ALTER' ? 'ALTER_VIEW_QUERY' : `${verb}_VIEW`;
  if (object === 'SCHEMA' || object === 'DATABASE') return verb === 'ALTER' ? 'ALTER_DATABASE_PROPERTIES' : `${verb}_DATABASE`;
  if (object === 'TABLE') {
    if (verb === 'ALTER') {
      const action = rest.slice(2).join(' ');
      if (/^RENAME TO/.test(action)) return 'ALTER_TABLE_RENAME';
      if (/^ADD/.test(action)) return 'ALTER_TABLE_ADD_COLUMN';
      if (/^DROP/.test(action)) return 'ALTER_TABLE_DROP_COLUMN';
      return 'ALTER_TABLE_PROPERTIES';
    }
    return `${verb}_TABLE`;
  }
  return undefined;
}

// { statementType: "DDL" | "DML" | "UTILITY", substatementType } of a text; `duckdbType` (DuckDB's own
// statement type, known once the statement ran) settles texts whose first word does not.
export function classifyStatement(sql, duckdbType = undefined) {
  const words = leadingWords(sql, 8);
  const first = words[0];
  if (UTILITY_KEYWORDS.has(first)) return { statementType: 'UTILITY', substatementType: UTILITY_KEYWORDS.get(first)(words) };
  if (first === 'CREATE' || first === 'DROP' || first === 'ALTER') {
    let substatementType = objectStatement(first, words);
    if (substatementType === 'CREATE_TABLE' && /\bAS\s*\(?\s*(SELECT|WITH|VALUES|FROM|TABLE)\b/i.test(sql)) {
      substatementType = 'CREATE_TABLE_AS_SELECT';
    }
    return { statementType: 'DDL', substatementType: substatementType ?? '' };
  }
  const dml = { INSERT: 'INSERT', UPDATE: 'UPDATE', DELETE: 'DELETE', MERGE: 'MERGE' }[first];
  if (dml) return { statementType: 'DML', substatementType: dml };
  switch (duckdbType) {
    case DUCKDB_INSERT: return { statementType: 'DML', substatementType: 'INSERT' };
    case DUCKDB_UPDATE: return { statementType: 'DML', substatementType: 'UPDATE' };
    case DUCKDB_DELETE: return { statementType: 'DML', substatementType: 'DELETE' };
    case DUCKDB_MERGE: return { statementType: 'DML', substatementType: 'MERGE' };
    case DUCKDB_EXPLAIN: return { statementType: 'UTILITY', substatementType: 'EXPLAIN' };
    case DUCKDB_SELECT: case undefined: break;
    default: if (!['SELECT', 'WITH', 'VALUES', 'FROM', 'TABLE'].includes(first)) {
      return { statementType: 'UTILITY', substatementType: '' };
    }
  }
  return { statementType: 'DML', substatementType: 'SELECT' };
}

// Statement kinds whose result is a row count, not rows.
export function reportsRowCount({ statementType, substatementType }) {
  return statementType === 'DDL' || (statementType === 'DML' && substatementType !== 'SELECT');
}

export class ParameterMismatch extends Error {}

// The text with each "?" marker outside quotes and comments replaced by the next parameter text, in order.
export function bindParameters(sql, parameters) {
  const pattern = /'(?:[^']|'')*'?|"(?:[^"]|"")*"?|--[^\n]*|\/\*[\s\S]*?(?:\*\/|$)|\?|[^'"?\-/]+|./gy;
  let next = 0;
  const bound = sql.replace(pattern, (piece) => {
    if (piece !== '?') return piece;
    if (next >= parameters.length) throw new ParameterMismatch(`The query has more parameter markers than the ${parameters.length} execution parameters given`);
    return parameters[next++];
  });
  if (next !== parameters.length) {
    throw new ParameterMismatch(`The query has ${next} parameter markers but ${parameters.length} execution parameters were given`);
  }
  return bound;
}
