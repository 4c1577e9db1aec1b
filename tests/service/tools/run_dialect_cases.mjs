// Runs statements that the driver's DuckDB dialect produced and reports what DuckDB makes of them.
//
//   node tools/run_dialect_cases.mjs cases.json
//
// The file holds {"cases": [{"id", "sql", "expected"?, "pattern"?, "type"?, "refused"?}], "types": [{"id", "expression"}]}.
// Each case's SQL is evaluated once; its value as text must equal "expected" or match "pattern", and its
// DuckDB type must equal "type" when given; a case marked "refused" must fail instead. Each type probe is
// described with DESCRIBE. Prints one line per finding: "FAIL <id>: <why>" or "TYPE <id>\t<column type>",
// then "DONE <cases> <types>".
import { readFile } from 'node:fs/promises';
import { DuckDbEngine } from '../src/duckdb_engine.mjs';

const input = JSON.parse(await readFile(process.argv[2], 'utf8'));
const engine = await DuckDbEngine.open();

for (const c of input.cases) {
  try {
    const [row] = await engine.query(
      `SELECT CAST(v AS VARCHAR) AS v, typeof(v) AS t FROM (SELECT (${c.sql}) AS v)`);
    if (c.refused) {
      console.log(`FAIL ${c.id}: ran (${JSON.stringify(row.v)}), expected DuckDB to refuse it [${c.sql}]`);
      continue;
    }
    const problems = [];
    if ('expected' in c && row.v !== c.expected) problems.push(`value ${JSON.stringify(row.v)}, expected ${JSON.stringify(c.expected)}`);
    if ('pattern' in c && (row.v === null || !new RegExp(c.pattern).test(row.v))) problems.push(`value ${JSON.stringify(row.v)} does not match /${c.pattern}/`);
    if ('type' in c && row.t !== c.type) problems.push(`type ${row.t}, expected ${c.type}`);
    if (problems.length > 0) console.log(`FAIL ${c.id}: ${problems.join('; ')} [${c.sql}]`);
  } catch (error) {
    if (!c.refused) console.log(`FAIL ${c.id}: ${error.message.split('\n')[0]} [${c.sql}]`);
  }
}
for (const probe of input.types) {
  try {
    const [column] = await engine.describe(`SELECT ${probe.expression} AS c`);
    console.log(`TYPE ${probe.id}\t${column.type}`);
  } catch (error) {
    console.log(`FAIL ${probe.id}: ${error.message.split('\n')[0]} [${probe.expression}]`);
  }
}
engine.close();
console.log(`DONE ${input.cases.length} ${input.types.length}`);
