// Writes the Arrow IPC stream fixtures of the reader's tests with the npm `apache-arrow` package, an
// independent writer. Run from anywhere after `npm ci` in tests/service:
//   node arrow/testing/make_fixtures.mjs
// The zstd codec is the `zstd` command of the system.
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';

const here = new URL('.', import.meta.url);
const A = await import(new URL('../../tests/service/node_modules/apache-arrow/Arrow.node.mjs', here));

A.compressionRegistry.set(A.CompressionType.ZSTD, {
  // --stream-size records the content size in the frame, which a reader needs: this writer's length prefix
  // holds the compressed length.
  encode: (data) => new Uint8Array(
    execFileSync('zstd', ['-q', '-c', '-3', `--stream-size=${data.length}`], { input: data })),
  decode: (data) => new Uint8Array(execFileSync('zstd', ['-q', '-d', '-c'], { input: data })),
});

const meta = (details, extra = {}) => new Map(Object.entries({ 'LUMARA:type_details': details, ...extra }));

function vector(type, values) {
  const valueToChildTypeId = (_, value) => (typeof value === 'string' ? 1 : 0);
  const builder = A.makeBuilder({ type, nullValues: [null, undefined], valueToChildTypeId });
  for (const value of values) builder.append(value);
  return builder.finish().toVector();
}

// A fixed-width vector from raw storage values (no unit conversion by the builder); `valid` marks the rows.
function raw(type, values, valid) {
  const bitmap = new Uint8Array(Math.ceil(valid.length / 8));
  valid.forEach((ok, i) => { if (ok) bitmap[i >> 3] |= 1 << (i & 7); });
  const nullCount = valid.filter((ok) => !ok).length;
  return A.makeVector(A.makeData({ type, length: valid.length, nullCount, data: values, nullBitmap: bitmap }));
}

function write(name, schema, batchesOfColumns, options = {}) {
  const writer = new A.RecordBatchStreamWriter(options);
  writer.reset(undefined, schema);
  for (const columns of batchesOfColumns) {
    const data = schema.fields.map((field, i) => columns[i].data[0]);
    const length = data.length ? data[0].length : 0;
    const struct = A.makeData({ type: new A.Struct(schema.fields), length, children: data, nullCount: 0 });
    writer.write(new A.RecordBatch(schema, struct));
  }
  writer.finish();
  const bytes = writer.toUint8Array(true);
  writeFileSync(new URL(`fixtures/${name}`, here), bytes);
  console.log(`${name}: ${bytes.length} bytes`);
}

// Every type the driver maps, one batch of three rows (the last row null where the column is nullable).
{
  const decimal = new A.Decimal(2, 10, 128);
  const decimalWords = (unscaled) => {
    const big = BigInt.asUintN(128, BigInt(unscaled));
    return new Uint32Array([0, 1, 2, 3].map((i) => Number((big >> BigInt(32 * i)) & 0xffffffffn)));
  };
  const listType = new A.List(new A.Field('item', new A.Int32(), true));
  const structType = new A.Struct([new A.Field('a', new A.Int32(), true), new A.Field('b', new A.Utf8(), true)]);
  const mapType = new A.Map_(new A.Field('entries', new A.Struct([
    new A.Field('key', new A.Utf8(), false), new A.Field('value', new A.Int32(), true)]), false));
  const uuidMeta = meta('UUID', { 'ARROW:extension:name': 'arrow.uuid', 'ARROW:extension:metadata': '' });
  const fields = [
    ['c_bool', new A.Bool(), [true, false, null], 'BOOLEAN'],
    ['c_int8', new A.Int8(), [-128, 127, null], 'TINYINT'],
    ['c_int16', new A.Int16(), [-32768, 32767, null], 'SMALLINT'],
    ['c_int32', new A.Int32(), [-2147483648, 2147483647, null], 'INTEGER'],
    ['c_int64', new A.Int64(), [-9223372036854775808n, 9223372036854775807n, null], 'BIGINT'],
    ['c_uint8', new A.Uint8(), [0, 255, null], 'UTINYINT'],
    ['c_uint16', new A.Uint16(), [0, 65535, null], 'USMALLINT'],
    ['c_uint32', new A.Uint32(), [0, 4294967295, null], 'UINTEGER'],
    ['c_uint64', new A.Uint64(), [0n, 18446744073709551615n, null], 'UBIGINT'],
    ['c_float', new A.Float32(), [0.1, -1.5, null], 'FLOAT'],
    ['c_double', new A.Float64(), [1e16, -0.25, null], 'DOUBLE'],
    ['c_utf8', new A.Utf8(), ['héllo', '', null], 'VARCHAR'],
    ['c_large_utf8', new A.LargeUtf8(), ['😀 wide', 'x', null], 'VARCHAR'],
    ['c_binary', new A.Binary(), [new Uint8Array([0x61, 0x00, 0x27, 0xff]), new Uint8Array([]), null], 'BLOB'],
    ['c_uuid', new A.FixedSizeBinary(16), [new Uint8Array([...Array(16).keys()]), new Uint8Array(16).fill(255), null],
      null, uuidMeta],
    ['c_decimal', decimal, [decimalWords(12345), decimalWords(-5), null], 'DECIMAL(10,2)'],
    ['c_date', new A.DateDay(), [new Date(Date.UTC(2024, 2, 1)), new Date(Date.UTC(1969, 11, 31)), null], 'DATE'],
    ['c_ts_ms_utc', new A.TimestampMillisecond('UTC'), [Date.UTC(2024, 2, 1, 12, 0, 0, 250), -1, null],
      'TIMESTAMP WITH TIME ZONE'],
    ['c_ts_us', new A.TimestampMicrosecond(), raw(new A.TimestampMicrosecond(),
      new BigInt64Array([1700000000123456n, -1n, 0n]), [true, true, false]), 'TIMESTAMP'],
    ['c_time_ms', new A.TimeMillisecond(), [45296789, 0, null], 'TIME'],
    ['c_time_us', new A.TimeMicrosecond(), raw(new A.TimeMicrosecond(),
      new BigInt64Array([3723000001n, 86399999999n, 0n]), [true, true, false]), 'TIME'],
    ['c_interval_ym', new A.IntervalYearMonth(), raw(new A.IntervalYearMonth(), new Int32Array([14, -3, 0]),
      [true, true, false]), 'INTERVAL'],
    ['c_interval_dt', new A.IntervalDayTime(), raw(new A.IntervalDayTime(), new Int32Array([1, 7384500, -1, 0, 0, 0]),
      [true, true, false]), 'INTERVAL'],
    ['c_interval_mdn', new A.IntervalMonthDayNano(), raw(new A.IntervalMonthDayNano(),
      new Int32Array([14, 3, 1500000000, 0, 0, 0, 0, 0, 0, 0, 0, 0]), [true, true, false]), 'INTERVAL'],
    ['c_duration_ms', new A.DurationMillisecond(), raw(new A.DurationMillisecond(),
      new BigInt64Array([90061500n, -1500n, 0n]), [true, true, false]), 'INTERVAL'],
    ['c_list', listType, [[1, null, 3], [], null], 'INTEGER[]'],
    ['c_struct', structType, [{ a: 1, b: 'x:y' }, { a: null, b: 'plain' }, null], 'STRUCT(a INTEGER, b VARCHAR)'],
    ['c_map', mapType, [new Map([['k', 1]]), new Map(), null], 'MAP(VARCHAR, INTEGER)'],
  ];
  const schema = new A.Schema(fields.map(([name, type, , details, m]) =>
    new A.Field(name, type, true, m ?? meta(details))));
  write('all_types.arrows', schema,
    [fields.map(([, type, values]) => (Array.isArray(values) ? vector(type, values) : values))]);
}

// A dictionary-encoded string column over three batches; the dictionary grows between batches (delta).
{
  const type = new A.Dictionary(new A.Utf8(), new A.Int32(), 0);
  const schema = new A.Schema([new A.Field('color', type, true, meta('VARCHAR')),
    new A.Field('n', new A.Int32(), true, meta('INTEGER'))]);
  const builder = A.makeBuilder({ type, nullValues: [null] });
  const batches = [];
  const rows = [['red', 'green', 'red', null], ['blue', 'red'], ['green', 'yellow', 'blue']];
  let n = 0;
  for (const values of rows) {
    for (const value of values) builder.append(value);
    const dictionary = builder.flush();
    const ints = vector(new A.Int32(), values.map(() => n++));
    batches.push([A.makeVector(dictionary), ints]);
  }
  write('dictionary.arrows', schema, batches);
}

// Five batches (one empty) of two columns, ZSTD-compressed bodies.
{
  const schema = new A.Schema([new A.Field('id', new A.Int64(), false, meta('BIGINT')),
    new A.Field('label', new A.Utf8(), true, meta('VARCHAR'))]);
  const batches = [];
  let id = 0;
  for (const size of [100, 0, 250, 1, 649]) {
    const ids = [];
    const labels = [];
    for (let i = 0; i < size; ++i, ++id) {
      ids.push(BigInt(id));
      labels.push(id % 7 === 0 ? null : `row ${id} `.repeat(id % 5 + 1));
    }
    batches.push([vector(new A.Int64(), ids), vector(new A.Utf8(), labels)]);
  }
  write('zstd_multi_batch.arrows', schema, batches, { compressionType: A.CompressionType.ZSTD });
  write('multi_batch.arrows', schema, batches);
}

// A dense and a sparse union.
{
  const children = [new A.Field('i', new A.Int32(), true), new A.Field('s', new A.Utf8(), true)];
  const dense = new A.DenseUnion([0, 1], children);
  const sparse = new A.SparseUnion([0, 1], children);
  const schema = new A.Schema([new A.Field('dense', dense, true, meta('UNION(i INTEGER, s VARCHAR)')),
    new A.Field('sparse', sparse, true, meta('UNION(i INTEGER, s VARCHAR)'))]);
  const values = [7, 'seven', null, 'x'];
  write('unions.arrows', schema, [[vector(dense, values), vector(sparse, values)]]);
}

// A dense and a sparse union whose members are timestamps of two units: every member reads as
// SQL_C_TYPE_TIMESTAMP, so the union is read member by member. Rows: 2024-03-01 12:00:00.250 in the
// milliseconds member, 2023-11-14 22:13:20.123456 in the microseconds member, a null milliseconds member, and
// one microsecond before 1970.
{
  const msType = new A.TimestampMillisecond();
  const usType = new A.TimestampMicrosecond();
  const children = [new A.Field('ms', msType, true), new A.Field('us', usType, true)];
  const dense = new A.DenseUnion([0, 1], children);
  const sparse = new A.SparseUnion([0, 1], children);
  const typeIds = new Int8Array([0, 1, 0, 1]);
  const member = (type, values, valid) => raw(type, new BigInt64Array(values), valid).data[0];
  const denseData = A.makeData({
    type: dense, length: 4, nullCount: 0, typeIds, valueOffsets: new Int32Array([0, 0, 1, 1]),
    children: [member(msType, [1709294400250n, 0n], [true, false]),
      member(usType, [1700000000123456n, -1n], [true, true])],
  });
  const sparseData = A.makeData({
    type: sparse, length: 4, nullCount: 0, typeIds,
    children: [member(msType, [1709294400250n, 0n, 0n, 0n], [true, false, false, false]),
      member(usType, [0n, 1700000000123456n, 0n, -1n], [false, true, false, true])],
  });
  const details = meta('UNION(ms TIMESTAMP_MS, us TIMESTAMP)');
  const schema = new A.Schema([new A.Field('dense', dense, true, details), new A.Field('sparse', sparse, true, details)]);
  write('timestamp_unions.arrows', schema, [[A.makeVector(denseData), A.makeVector(sparseData)]]);
}

// The update count of a completed write: one INT64 field "Count" holding 5.
{
  const schema = new A.Schema([new A.Field('Count', new A.Int64(), true, meta('BIGINT'))]);
  write('update_count.arrows', schema, [[vector(new A.Int64(), [5n])]]);
}

// A stream as the local service writes it from DuckDB (ZSTD bodies, dictionary strings, batches of two rows),
// with DuckDB's own text of every cell beside it ("\N" for NULL), one tab-separated line per row.
{
  const service = new URL('../../tests/service/src/', here);
  const { DuckDbEngine, textOf } = await import(new URL('duckdb_engine.mjs', service));
  const { arrowStreamBytes } = await import(new URL('services/arrow_stream.mjs', service));
  const engine = await DuckDbEngine.open();
  const result = await engine.run(`SELECT * FROM (VALUES
    (true, (-128)::TINYINT, 3, 4::BIGINT, 255::UTINYINT, 2.25::DOUBLE, 'héllo', '\\x00\\xFF'::BLOB,
     12.34::DECIMAL(10,2), DATE '2024-03-01', TIMESTAMP '2024-03-01 12:00:00.25', INTERVAL 3 DAY),
    (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
    (false, 127::TINYINT, -3, -4::BIGINT, 0::UTINYINT, 1e300::DOUBLE, 'héllo', ''::BLOB, -0.01::DECIMAL(10,2),
     DATE '1969-12-31', TIMESTAMP '1969-12-31 23:59:59', INTERVAL 1 MONTH)
  ) t(c_bool, c_int8, c_int32, c_int64, c_uint8, c_double, c_text, c_blob, c_decimal, c_date, c_ts, c_interval)`);
  writeFileSync(new URL('fixtures/service_duckdb.arrows', here),
    await arrowStreamBytes(result, { zstd: true, dictionary: true, batchRows: 2 }));
  const lines = result.slice(0).map((row) => row.map((value) => textOf(value) ?? '\\N').join('\t'));
  writeFileSync(new URL('fixtures/service_duckdb.expected', here), `${lines.join('\n')}\n`);
  engine.close();
  console.log('service_duckdb.arrows and its expected texts');
}
