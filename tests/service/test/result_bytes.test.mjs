// What a kept result holds is counted from its cells: a NULL text cell's entry holds whatever its memory held,
// and is counted as an entry alone, never by the length that memory reads as.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DuckDBTypeId } from '@duckdb/node-api';
import { resultBytes } from '../src/result_bytes.mjs';

const ENTRY = 16;

// One chunk of one VARCHAR column whose entries give `lengths`, NULL where `valid` says so.
function textResult(lengths, valid) {
  const dataView = new DataView(new ArrayBuffer(lengths.length * ENTRY));
  lengths.forEach((length, row) => dataView.setUint32(row * ENTRY, length, true));
  const vector = { itemCount: lengths.length, dataView, validity: { itemValid: (row) => valid[row] } };
  const chunk = { getColumnVector: () => vector };
  return {
    materialized: { getChunk: () => chunk }, columns: [{ typeId: DuckDBTypeId.VARCHAR }],
    rowCount: lengths.length, chunkCount: 1,
  };
}

test('a NULL text cell counts as its entry, whatever length its memory reads as', () => {
  const counted = resultBytes(textResult([100, 0xfffffff0, 5], [true, false, true]));
  assert.equal(counted.total, 3 * ENTRY + 100);
});
