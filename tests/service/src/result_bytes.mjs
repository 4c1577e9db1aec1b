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

// A NULL cell's entry is left as it was: its length field holds whatever the memory held, so only the valid
// cells' lengths count.
function entryColumnBytes(vector) {
  const { dataView, validity } = vector;
  let bytes = vector.itemCount * ENTRY_BYTES;
  for (let row = 0; row * ENTRY_BYTES < dataView.byteLength; row += 1) {
    if (validity !== undefined && !validity.itemValid(row)) continue;
    const length = dataView.getUint32(row * ENTRY_BYTES, true);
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

// What the engine holds for a result: `total`, and `ofChunk(index, rowCount)` for chunk `index` (of
// `rowCount` rows), which its readers keep at hand.
class ResultByteCounts {
  // `rowBytes`: what a row takes in the fixed-width columns; `chunkBytes`: each chunk's bytes in the others.
  constructor(rowBytes, chunkBytes, rowCount) {
    this.rowBytes = rowBytes;
    this.chunkBytes = chunkBytes;
    this.total = chunkBytes.reduce((sum, bytes) => sum + bytes, rowBytes * rowCount);
  }

  ofChunk(index, rowCount) {
    return this.rowBytes * rowCount + (this.chunkBytes[index] ?? 0);
  }
}

// `result` is an engine result ({ materialized, columns, rowCount, chunkCount }). Fixed-width columns are
// counted from their width alone; the others are read chunk by chunk, each chunk once.
export function resultBytes(result) {
  if (result.rowCount === 0) return new ResultByteCounts(0, [], 0);
  const first = result.materialized.getChunk(0);
  let rowBytes = 0;
  const readColumns = [];
  result.columns.forEach(({ typeId }, column) => {
    const width = widthOf(typeId, first.getColumnVector(column));
    if (width === undefined) readColumns.push(column);
    else rowBytes += width;
  });
  const chunkBytes = [];
  for (let index = 0; index < result.chunkCount && readColumns.length > 0; index += 1) {
    const chunk = index === 0 ? first : result.materialized.getChunk(index);
    chunkBytes.push(readColumns.reduce((bytes, column) =>
      bytes + vectorBytes(result.columns[column].typeId, chunk.getColumnVector(column)), 0));
  }
  return new ResultByteCounts(rowBytes, chunkBytes, result.rowCount);
}
