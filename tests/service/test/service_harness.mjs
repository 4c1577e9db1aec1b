// Starts the local service for a test file and talks to it as a client does: plain and SigV4-signed
// requests, and the service's control requests. Not a test file of its own.
import { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createHmac } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { request as httpsRequest } from 'node:https';
import { once } from 'node:events';
import { ALGORITHM, sha256Hex, signingKey } from '../src/sigv4.mjs';

export const KEY = { accessKeyId: 'AKIDHARNESS', secretKey: 'harness-secret' };

// The running service; `port` is known once the file's `before` hooks ran.
export const service = { port: 0, ca: undefined };

export function startService() {
  let server;
  before(async () => {
    server = spawn(process.execPath, [new URL('../src/server.mjs', import.meta.url).pathname],
      { stdio: ['pipe', 'pipe', 'inherit'] });
    let out = '';
    const exited = once(server, 'exit').then(([code]) => { throw new Error(`the service ended with ${code}`); });
    while (!/\nca=.*\n/.test(out)) {
      const [chunk] = await Promise.race([once(server.stdout, 'data'), exited]);
      out += chunk;
    }
    exited.catch(() => {});
    service.port = Number(out.split('\n')[0]);
    service.ca = readFileSync(/\nca=(.*)\n/.exec(out)[1]);
  });
  after(() => server.stdin.end());
}

export function send({ method = 'POST', path = '/', headers = {}, body = '' }) {
  return new Promise((resolve, reject) => {
    const req = httpsRequest({ host: '127.0.0.1', port: service.port, method, path, headers, ca: service.ca,
      servername: 'localhost' }, (res) => {
      const chunks = [];
      res.on('data', (chunk) => chunks.push(chunk));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, rawHeaders: res.rawHeaders,
        text: Buffer.concat(chunks).toString() }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

export async function control(path, input, method = 'POST') {
  const reply = await send({ method, path: `/__control/${path}`, body: method === 'GET' ? '' : JSON.stringify(input ?? {}) });
  assert.equal(reply.status, 200, reply.text);
  return JSON.parse(reply.text || '{}');
}

// A POST (or another `method`) of `body` to `path`, signed with `key` for `service` when a key is given.
export function post({ method = 'POST', path = '/', body = '', key = KEY, signingService, headers = {},
  region = 'us-east-1' }) {
  if (!key) return send({ method, path, headers, body });
  const date = new Date().toISOString().replace(/[-:]/g, '').replace(/\.\d{3}/, '');
  const all = { host: `127.0.0.1:${service.port}`, 'x-vlr-date': date, ...headers };
  if (key.sessionToken) all['x-vlr-security-token'] = key.sessionToken;
  const names = Object.keys(all).sort();
  const canonical = [method, path, '', names.map((name) => `${name}:${all[name]}\n`).join(''), names.join(';'),
    sha256Hex(body)].join('\n');
  const scope = `${date.slice(0, 8)}/${region}/${signingService}/zuro4_request`;
  const signature = createHmac('sha256', signingKey(key.secretKey, date.slice(0, 8), region, signingService))
    .update(`${ALGORITHM}\n${date}\n${scope}\n${sha256Hex(canonical)}`).digest('hex');
  all.authorization = `${ALGORITHM} Credential=${key.accessKeyId}/${scope}, SignedHeaders=${names.join(';')}, ` +
    `Signature=${signature}`;
  return send({ method, path, headers: all, body });
}
