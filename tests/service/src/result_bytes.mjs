// How many bytes the engine holds for a finished result (or for a chunk of it), counted over every row: what
// the service keeps of finished results is budgeted by it, and an estimate from the first rows is fooled by a
// result whose later rows are far longer.
import { DuckDBTypeId as T } from '@duckdb/node-api';

// Columns kept as 16-byte entries, holding a text of up to 12 bytes in place and pointing to a longer one.
const ENTRY_BYTES = 16;
const INLINE_BYTES = 12;
const ENTRY_TYPES = new Set([T.VARCHAR, T.BLOB, T.BIT, T.BIGNUM, T.GEOMETRY]);
// Columns whose cells are other vectors: counted by the text of each cell and an entry's worth (as is a
// column of a type whose vectors show no storage of their own).
const NESTED_TYPES = new Set([T.LIST, T.STRUCT, T.MAP, T.ARRAY, T.UNION, T.VARIANT]);

function entryColumnBytes(vector) {
  const { dataView } = vector;
  let bytes = vector.itemCount * ENTRY_BYTES;
  for (let entry = 0; entry < dataView.byteLength; entry += ENTRY_BYTES) {
    const length = dataView.getUint32(entry, true);
    if (length > INLINE_BYTES) bytes += length;
  }
  return bytes;
}

function nestedColumnBytes(vector) {
  let bytes = vector.itemCount * ENTRY_BYTES;
  for (let row = 0; row < vector.itemCount; row += 1) bytes += String(vector.getItem(row) ?? '').length;
  return bytes;
}

// The bytes a cell of a fixed-width column takes, from the storage of a vector of it.
function fixedWidthOf(vector) {
  const storage = vector.items ?? vector.dataView;
  return storage === undefined ? undefined : storage.byteLength / vector.itemCount;
}

function widthOf(typeId, vector) {
  return ENTRY_TYPES.has(typeId) || NESTED_TYPES.has(typeId) ? undefined : fixedWidthOf(vector);
}

function vectorBytes(typeId, vector) {
  if (ENTRY_TYPES.has(typeId)) return entryColumnBytes(vector);
  const width = widthOf(typeId, vector);
  return width === undefined ? nestedColumnBytes(vector) : width * vector.itemCount;
}

// The bytes of one chunk of a result with these columns.
export function chunkBytes(columns, chunk) {
  return columns.reduce((bytes, { typeId }, column) => bytes + vectorBytes(typeId, chunk.getColumnVector(column)), 0);
}

// `result` is an engine result ({ materialized, columns, rowCount, chunkCount }). Fixed-width columns are
// counted from their width alone; the others are read chunk by chunk, each chunk once.
export function resultBytes(result) {
  if (result.rowCount === 0) return 0;
  const first = result.materialized.getChunk(0);
  let bytes = 0;
  const readColumns = [];
  result.columns.forEach(({ typeId }, column) => {
    const width = widthOf(typeId, first.getColumnVector(column));
    if (width === undefined) readColumns.push(column);
    else bytes += width * result.rowCount;
  });
  for (let index = 0; index < result.chunkCount && readColumns.length > 0; index += 1) {
    const chunk = index === 0 ? first : result.materialized.getChunk(index);
    for (const column of readColumns) {
      bytes += vectorBytes(result.columns[column].typeId, chunk.getColumnVector(column));
    }
  }
  return bytes;
}
