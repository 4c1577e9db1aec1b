// The engine runs as many threads as the CPUs the service may run on, not one per core of the machine: a
// service held to one core (taskset, a container's CPU set) that ran a thread per core had them take turns.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';

const ENGINE = new URL('../src/duckdb_engine.mjs', import.meta.url).href;
const THREADS_OF_AN_ENGINE = `
import { DuckDbEngine } from ${JSON.stringify(ENGINE)};
const engine = await DuckDbEngine.open();
const [{ threads }] = await engine.query("SELECT current_setting('threads') AS threads");
process.stdout.write(String(threads));
`;

test('an engine held to one CPU runs one thread', () => {
  // One of the CPUs this process may run on itself.
  const [, cpu] = /^Cpus_allowed_list:\s*(\d+)/m.exec(readFileSync('/proc/self/status', 'utf8'));
  const threads = execFileSync('taskset', ['--cpu-list', cpu, process.execPath, '--input-type=module', '-e',
    THREADS_OF_AN_ENGINE], { encoding: 'utf8' });
  assert.equal(threads, '1');
});
