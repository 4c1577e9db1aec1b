// The service's own temporary files: its test CA and the object store's bodies live in temporary folders
// that go away with the process, whether its launcher closes its input or stop.sh sends SIGTERM. Runs leave
// nothing behind in the machine's temporary folder.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { once } from 'node:events';

async function startInPrivateTmp(extraArgs) {
  const tmp = mkdtempSync(join(tmpdir(), 'lumara-lifecycle-'));
  const server = spawn(process.execPath, [new URL('../src/server.mjs', import.meta.url).pathname, ...extraArgs],
    { stdio: ['pipe', 'pipe', 'inherit'], env: { ...process.env, TMPDIR: tmp } });
  let out = '';
  while (!/\nca=.*\n/.test(out)) {
    const [chunk] = await once(server.stdout, 'data');
    out += chunk;
  }
  server.stdout.resume();
  return { server, tmp };
}

for (const [how, args, stop] of [
  ['its input closes', [], (server) => server.stdin.end()],
  ['it is sent SIGTERM', ['--detach'], (server) => server.kill('SIGTERM')],
]) {
  test(`the service removes its temporary folders when ${how}`, async () => {
    const { server, tmp } = await startInPrivateTmp(args);
    try {
      const names = readdirSync(tmp);
      assert.ok(names.some((name) => name.startsWith('lumara-service-')), names.join(','));
      assert.ok(names.some((name) => name.startsWith('lumara-object-store-')), names.join(','));
      const exited = once(server, 'exit');
      stop(server);
      const [code] = await exited;
      assert.equal(code, 0);
      assert.deepEqual(readdirSync(tmp), []);
    } finally {
      server.kill('SIGKILL');
      rmSync(tmp, { recursive: true, force: true });
    }
  });
}
