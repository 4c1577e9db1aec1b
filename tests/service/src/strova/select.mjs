// SelectObjectContent over a CSV object: the request's SQL runs in DuckDB against the object as the table
// "StrovaObject", and the selected rows come back as an event stream (binary messages, each with its
// prelude and CRCs): "Records" messages of CSV lines, then "Stats" and "End".
import { crc32 } from 'node:zlib';
import { quoteLiteral } from '../duckdb_engine.mjs';

const RECORDS_PER_MESSAGE = 64 * 1024;

export class SelectError extends Error {
  constructor(code, message) {
    super(message);
    this.code = code;
  }
}

function decodeXml(text) {
  return text.replace(/&(lt|gt|quot|apos|amp|#x[0-9a-fA-F]+|#[0-9]+);/g, (entity, name) => {
    const named = { lt: '<', gt: '>', quot: '"', apos: "'", amp: '&' }[name];
    if (named) return named;
    return String.fromCodePoint(name[1] === 'x' ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10));
  });
}

// The text of the first element of that name inside `within` (a piece of the request document).
function element(within, name) {
  const match = new RegExp(`<${name}>([\\s\\S]*?)</${name}>`).exec(within);
  return match ? decodeXml(match[1]) : undefined;
}

export function parseSelectRequest(body) {
  const text = body.toString('utf8');
  const expression = element(text, 'Expression');
  if (expression === undefined) throw new SelectError('MissingRequiredParameter', 'The Expression is required.');
  const input = /<InputSerialization>([\s\S]*?)<\/InputSerialization>/.exec(text)?.[1] ?? '';
  const output = /<OutputSerialization>([\s\S]*?)<\/OutputSerialization>/.exec(text)?.[1] ?? '';
  if (!/<CSV>|<CSV\/>/.test(input)) throw new SelectError('UnsupportedSerialization', 'Only CSV input is served here.');
  return {
    expression,
    header: (element(input, 'FileHeaderInfo') ?? 'NONE') === 'USE',
    inputDelimiter: element(input, 'FieldDelimiter') ?? ',',
    fieldDelimiter: element(output, 'FieldDelimiter') ?? ',',
    recordDelimiter: element(output, 'RecordDelimiter') ?? '\n',
  };
}

function header(name, value) {
  const nameBytes = Buffer.from(name, 'utf8');
  const valueBytes = Buffer.from(value, 'utf8');
  const out = Buffer.alloc(1 + nameBytes.length + 1 + 2 + valueBytes.length);
  out.writeUInt8(nameBytes.length, 0);
  nameBytes.copy(out, 1);
  out.writeUInt8(7, 1 + nameBytes.length); // a string value
  out.writeUInt16BE(valueBytes.length, 2 + nameBytes.length);
  valueBytes.copy(out, 4 + nameBytes.length);
  return out;
}

// One message: total length, headers length, prelude CRC, headers, payload, message CRC.
export function eventMessage(headers, payload = Buffer.alloc(0)) {
  const headerBytes = Buffer.concat(Object.entries(headers).map(([name, value]) => header(name, value)));
  const total = 12 + headerBytes.length + payload.length + 4;
  const prelude = Buffer.alloc(8);
  prelude.writeUInt32BE(total, 0);
  prelude.writeUInt32BE(headerBytes.length, 4);
  const preludeCrc = Buffer.alloc(4);
  preludeCrc.writeUInt32BE(crc32(prelude), 0);
  const body = Buffer.concat([prelude, preludeCrc, headerBytes, payload]);
  const messageCrc = Buffer.alloc(4);
  messageCrc.writeUInt32BE(crc32(body), 0);
  return Buffer.concat([body, messageCrc]);
}

function event(type, payload, contentType) {
  const headers = { ':message-type': 'event', ':event-type': type };
  if (contentType) headers[':content-type'] = contentType;
  return eventMessage(headers, payload);
}

// The messages answering one selection over the CSV file of an object.
export async function selectMessages(engine, object, request) {
  const source = `read_csv(${quoteLiteral(object.file)}, header = ${request.header}, all_varchar = true, ` +
    `delim = ${quoteLiteral(request.inputDelimiter)})`;
  let result;
  try {
    result = await engine.run(`WITH StrovaObject AS (SELECT * FROM ${source}) ${request.expression}`);
  } catch (error) {
    throw new SelectError('InvalidQuery', String(error.message ?? error));
  }
  const lines = result.rows.map((row) => row.map((value) => (value === null ? '' : String(value)))
    .join(request.fieldDelimiter) + request.recordDelimiter);
  const messages = [];
  let returned = 0;
  for (let at = 0; at < lines.length; at += RECORDS_PER_MESSAGE) {
    const payload = Buffer.from(lines.slice(at, at + RECORDS_PER_MESSAGE).join(''), 'utf8');
    returned += payload.length;
    messages.push(event('Records', payload, 'application/octet-stream'));
  }
  const stats = `<Stats><BytesScanned>${object.size}</BytesScanned><BytesProcessed>${object.size}</BytesProcessed>` +
    `<BytesReturned>${returned}</BytesReturned></Stats>`;
  messages.push(event('Stats', Buffer.from(stats, 'utf8'), 'text/xml'));
  messages.push(event('End'));
  return messages;
}

// An error the service reports inside the stream, after records may already have gone out.
export function errorMessage(code, message) {
  return eventMessage({ ':message-type': 'error', ':error-code': code, ':error-message': message });
}
