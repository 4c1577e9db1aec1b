// The local Lumara service: one HTTPS server on 127.0.0.1 that serves the platform's services to the
// driver's tests and to the demo, each service a module of ./services (see module_loader.mjs).
//
//   node src/server.mjs [--cert server.pem --key server.key [--ca ca.pem]] [--state-dir DIR] [--port N] [--detach]
//
// Without --cert/--key it makes a test CA and a server certificate in the state folder (a new temporary
// folder by default). Its first output line is the port it listens on, the second "ca=<CA file>". It serves
// until its standard input closes (the launcher that started it went away), or with --detach until SIGTERM
// or SIGINT (tests/service/start.sh and stop.sh).
//
// A request is handled by the first module (in name order) that claims it. Unless the module says the
// request is unsigned, its signature (header-signed, or a presigned URL) must verify against the keys the
// test registered and be scoped to the module's signing service; otherwise the answer is 403 with the
// service's signature error, or its unrecognized-client error when the access key or session token is not
// the registered one. An event-stream request (payload marker "STREAMING-ZURO4-HMAC-SHA256-EVENTS") must
// also carry a body of signed event messages whose chained signatures verify. A signed request that no
// module claims is answered with what the service parsed: {"operation", "input"} for a JSON 1.1 call,
// {"verified": true} for a presigned URL, {"events": count} for an event stream.
//
// Control requests under /__control/ are not signed:
//   POST /__control/credentials {"accessKeyId", "secretKey", "sessionToken"?}  registers a key
//   POST /__control/script {"responses": [{"status"?, "body"?, "headers"?, "date"?, "delayMs"?}]}
//        queues answers; each request takes the next one. An entry with a status is sent as given whatever
//        the signature; one without only changes the Date header and the delay.
//   POST /__control/faults {"faults": [{"module"?, "target"?, "path"?, "times"?, "status"?, "body"?,
//        "headers"?, "throttle"?, "delayMs"?, "cutAfterBytes"?, "holdAfterBytes"?, "trickleBytes"?,
//        "trickleMs"?, "untilClose"?, "cutAfterLines"?}]}  adds fault switches (faults.mjs);
//   DELETE /__control/faults  removes them
//   POST /__control/clock {"offsetMs"}  moves the service's clock: a request signed more than 15 minutes
//        away from it gets 403 "Signature expired", and every Date header shows that clock
//   POST /__control/signature-error {"name"}  the error name a signature that does not match is refused
//        with ("InvalidSignatureException" until then, as the query service says; REST services such as
//        object storage say "SignatureDoesNotMatch")
//   GET  /__control/requests   what arrived, with the verification of each request and the module it reached
//   GET  /__control/modules    the loaded modules' names
//   POST /__control/sample-data  answers once the sample database is made, making it now if no query has yet
//        (a caller whose queries have time-outs asks first, so that none of them waits for it)
//   POST /__control/reset      forgets keys, queued answers, fault switches, recorded requests, the clock
//        offset and every module's state
//   *    /__control/<module>/<rest>  the module's own control requests
import { createServer } from 'node:https';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { randomUUID } from 'node:crypto';
import { verifyHeaderSignature, verifyPresignedUrl } from './sigv4.mjs';
import { handleJson11 } from './json11.mjs';
import { STREAMING_EVENTS_PAYLOAD, verifyEventMessages } from './event_stream_signatures.mjs';
import { DuckDbEngine } from './duckdb_engine.mjs';
import { createSampleDatabase } from './sample_database.mjs';
import { loadServiceModules } from './module_loader.mjs';
import { makeTestCertificates } from './test_certificates.mjs';
import { removeSharedBuckets } from './strova/buckets.mjs';
import { FaultSwitches, THROTTLING_ERROR, cutAfter, cutAfterLines, holdAfter, pause, trickle } from './faults.mjs';

const JSON_11 = 'application/x-vlr-json-1.1';

const SIGNATURE_ERROR = {
  __type: 'InvalidSignatureException',
  message: 'The request signature we calculated does not match the signature you provided.',
};

const UNRECOGNIZED_CLIENT_ERROR = {
  __type: 'UnrecognizedClientException',
  message: 'The security token included in the request is invalid.',
};
const UNRECOGNIZED_CLIENT_REASONS = new Set(['unknown access key', 'session token mismatch']);

function argument(name) {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : undefined;
}

const MAX_SKEW_MS = 15 * 60 * 1000;
// The request log is for a test to read what it just sent: a service left running (the demo's, a user's, a
// benchmark's) keeps the most recent requests only.
const MAX_LOGGED_REQUESTS = 20000;
const MAX_LOGGED_BYTES = 256 * 1024 * 1024;
const state = {
  credentials: new Map(), script: [], requests: [], requestBytes: 0, clockOffsetMs: 0,
  signatureErrorName: SIGNATURE_ERROR.__type,
};

const loggedBytes = (entry) => entry.body.length + entry.url.length;

function logRequest(entry) {
  state.requests.push(entry);
  state.requestBytes += loggedBytes(entry);
  if (state.requests.length > MAX_LOGGED_REQUESTS || state.requestBytes > MAX_LOGGED_BYTES) {
    // Half of what is kept goes at once, so that the log is not shifted on every request.
    const dropped = state.requests.splice(0, Math.ceil(state.requests.length / 2));
    state.requestBytes -= dropped.reduce((sum, old) => sum + loggedBytes(old), 0);
  }
}
const faults = new FaultSwitches();

// The sample data is made for the first query (or catalog listing), which waits for it.
const engine = await DuckDbEngine.open();
engine.prepare(() => createSampleDatabase(engine).catch((error) => {
  process.stderr.write(`local service: the sample database could not be made: ${error.stack ?? error}\n`);
  throw error;
}));
const modules = await loadServiceModules(join(dirname(fileURLToPath(import.meta.url)), 'services'));
const moduleStates = new Map(modules.map((module) => [module.name, {}]));

function reset() {
  state.credentials.clear();
  state.script.length = 0;
  state.requests.length = 0;
  state.requestBytes = 0;
  state.clockOffsetMs = 0;
  state.signatureErrorName = SIGNATURE_ERROR.__type;
  faults.clear();
  for (const module of modules) {
    moduleStates.set(module.name, {});
    module.reset?.();
  }
}

function serviceNow() {
  return Date.now() + state.clockOffsetMs;
}

function basicIsoTime(ms) {
  return new Date(ms).toISOString().replace(/[-:]/g, '').replace(/\.\d{3}/, '');
}

// The signing time of a header-signed request, in milliseconds; undefined when it has none.
function signedAt(req) {
  const m = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z$/.exec(req.headers['x-vlr-date'] ?? '');
  return m ? Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6]) : undefined;
}

function send(res, status, body, headers = {}, date = undefined) {
  const bytes = Buffer.isBuffer(body) ? body : Buffer.from(typeof body === 'string' ? body : JSON.stringify(body));
  res.writeHead(status, {
    'content-type': JSON_11,
    'content-length': bytes.length,
    date: date ?? new Date(serviceNow()).toUTCString(),
    ...headers,
  });
  res.end(bytes);
}

function jsonBody(body) {
  return JSON.parse(body.toString('utf8') || '{}');
}

// The request as modules see it.
function describeRequest(req, body) {
  const q = req.url.indexOf('?');
  const headers = {};
  for (let i = 0; i < req.rawHeaders.length; i += 2) {
    const name = req.rawHeaders[i].toLowerCase();
    headers[name] = name in headers ? `${headers[name]},${req.rawHeaders[i + 1]}` : req.rawHeaders[i + 1];
  }
  return {
    method: req.method,
    url: req.url,
    path: q < 0 ? req.url : req.url.slice(0, q),
    query: new URLSearchParams(q < 0 ? '' : req.url.slice(q + 1)),
    headers,
    rawHeaders: req.rawHeaders,
    target: headers['x-vlr-target'],
    host: headers.host,
    body,
  };
}

function verify(req, body) {
  const presigned = /[?&]X-Vlr-Signature=/.test(req.url);
  let verification = presigned
    ? verifyPresignedUrl(req, state.credentials)
    : verifyHeaderSignature(req, body, state.credentials);
  verification.presigned = presigned;
  verification.eventStream = !presigned && verification.payloadHash === STREAMING_EVENTS_PAYLOAD;
  if (verification.eventStream && verification.ok) {
    verification = verifyEventMessages(verification, body, state.credentials.get(verification.accessKeyId).secretKey);
  }
  return verification;
}

// The service's refusal of a request whose signature does not hold, or undefined when it holds.
function signatureRefusal(req, verification, service) {
  const time = verification.presigned ? undefined : signedAt(req);
  if (time !== undefined && Math.abs(serviceNow() - time) > MAX_SKEW_MS) {
    const now = serviceNow();
    const message = time < now
      ? `Signature expired: ${basicIsoTime(time)} is now earlier than ${basicIsoTime(now - MAX_SKEW_MS)} ` +
        `(${basicIsoTime(now)} - 15 min.)`
      : `Signature not yet current: ${basicIsoTime(time)} is still later than ` +
        `${basicIsoTime(now + MAX_SKEW_MS)} (${basicIsoTime(now)} + 15 min.)`;
    return { __type: 'InvalidSignatureException', message };
  }
  if (!verification.ok && UNRECOGNIZED_CLIENT_REASONS.has(verification.reason)) return UNRECOGNIZED_CLIENT_ERROR;
  if (!verification.ok) return { ...SIGNATURE_ERROR, __type: state.signatureErrorName };
  if (service !== undefined && verification.service !== service) {
    return {
      __type: 'InvalidSignatureException',
      message: `Credential should be scoped to correct service: '${service}'. `,
    };
  }
  return undefined;
}

function control(req, res, body) {
  const path = req.url.split('?')[0];
  if (req.method === 'POST' && path === '/__control/credentials') {
    const { accessKeyId, secretKey, sessionToken } = jsonBody(body);
    state.credentials.set(accessKeyId, { secretKey, sessionToken });
    return send(res, 200, {});
  }
  if (req.method === 'POST' && path === '/__control/script') {
    state.script.push(...jsonBody(body).responses);
    return send(res, 200, {});
  }
  if (req.method === 'POST' && path === '/__control/faults') {
    faults.add(jsonBody(body).faults ?? []);
    return send(res, 200, {});
  }
  if (req.method === 'DELETE' && path === '/__control/faults') {
    faults.clear();
    return send(res, 200, {});
  }
  if (req.method === 'POST' && path === '/__control/clock') {
    state.clockOffsetMs = Number(jsonBody(body).offsetMs ?? 0);
    return send(res, 200, {});
  }
  if (req.method === 'POST' && path === '/__control/signature-error') {
    state.signatureErrorName = String(jsonBody(body).name ?? SIGNATURE_ERROR.__type);
    return send(res, 200, {});
  }
  if (req.method === 'GET' && path === '/__control/requests') return send(res, 200, { requests: state.requests });
  if (req.method === 'GET' && path === '/__control/modules') {
    return send(res, 200, { modules: modules.map((module) => module.name) });
  }
  if (req.method === 'POST' && path === '/__control/sample-data') {
    return engine.ready.then(() => send(res, 200, {}));
  }
  if (req.method === 'POST' && path === '/__control/reset') {
    reset();
    return send(res, 200, {});
  }
  const [, name, ...rest] = path.slice('/__control'.length).split('/');
  const module = modules.find((candidate) => candidate.name === name);
  if (module?.control) {
    return module.control(rest.join('/'), describeRequest(req, body), moduleContext(module, res, undefined, {}));
  }
  return send(res, 404, { __type: 'ResourceNotFoundException', message: `no control ${path}` });
}

function moduleContext(module, res, verification, extras) {
  // A request id of the module's own, in whatever letter case, replaces the generated one.
  const defaults = (headers) =>
    (Object.keys(headers).some((name) => name.toLowerCase() === 'x-vlrn-requestid') ? {} : { 'x-vlrn-requestid': randomUUID() });
  return {
    send: (status, body, headers = {}) => send(res, status, body, { ...defaults(headers), ...headers }, extras.date),
    sendJson: (status, object, headers = {}) =>
      send(res, status, JSON.stringify(object), { ...defaults(headers), 'content-type': JSON_11, ...headers },
        extras.date),
    stream(status, headers = {}) {
      res.writeHead(status,
        { date: extras.date ?? new Date(serviceNow()).toUTCString(), ...defaults(headers), ...headers });
      return res;
    },
    identity: verification?.ok ? { accessKeyId: verification.accessKeyId, sessionToken: verification.sessionToken } : null,
    // Keys a module issues (the token service's temporary credentials) verify like registered ones.
    registerCredentials: (accessKeyId, secretKey, sessionToken) =>
      state.credentials.set(accessKeyId, { secretKey, sessionToken }),
    engine,
    state: moduleStates.get(module.name),
    serviceNow,
    log: (...parts) => process.stderr.write(`[${module.name}] ${parts.join(' ')}\n`),
    signal: extras.signal,
  };
}

async function serve(req, res, body) {
  const request = describeRequest(req, body);
  const module = modules.find((candidate) => candidate.claims(request));
  const service = module ? module.signingService(request) ?? null : undefined;
  const verification = service === null ? { ok: true, kind: 'unsigned' } : verify(req, body);
  if (verification.ok && verification.accessKeyId) {
    verification.sessionToken = state.credentials.get(verification.accessKeyId)?.sessionToken;
  }
  logRequest({
    method: req.method, url: req.url, headers: request.headers, body: body.toString('utf8'), verification,
    module: module?.name ?? null, target: request.target ?? null,
  });

  const entry = state.script.shift() ?? {};
  const gone = new AbortController();
  // Only a client that went away before the whole answer was written stops the work (an abort makes an
  // error object with its stack, which a finished answer need not pay for).
  res.on('close', () => {
    if (!res.writableFinished) gone.abort();
  });
  if (entry.delayMs) await pause(entry.delayMs, gone.signal);
  if (entry.status !== undefined) return send(res, entry.status, entry.body ?? '', entry.headers, entry.date);

  const fault = faults.take(request, module?.name);
  if (fault?.delayMs) await pause(fault.delayMs, gone.signal);
  if (gone.signal.aborted) return undefined;
  if (fault?.throttle) return send(res, 400, THROTTLING_ERROR, fault.headers, entry.date);
  if (fault?.status !== undefined) return send(res, fault.status, fault.body ?? '', fault.headers, entry.date);
  if (fault?.cutAfterBytes !== undefined) cutAfter(res, Number(fault.cutAfterBytes));
  if (fault?.holdAfterBytes !== undefined) holdAfter(res, Number(fault.holdAfterBytes));
  if (fault?.trickleMs !== undefined) trickle(res, Number(fault.trickleBytes ?? 1), Number(fault.trickleMs));
  // Set before the head is written: the head says how the body is framed.
  if (fault?.untilClose) res.useChunkedEncodingByDefault = false;
  if (fault?.cutAfterLines !== undefined) cutAfterLines(res, Number(fault.cutAfterLines));

  if (service !== null) {
    const refusal = signatureRefusal(req, verification, service ?? undefined);
    if (refusal) return send(res, 403, refusal, {}, entry.date);
  }
  if (module) {
    return module.handle(request, moduleContext(module, res, verification, { date: entry.date, signal: gone.signal }));
  }
  if (verification.presigned) return send(res, 200, { verified: true }, {}, entry.date);
  if (verification.eventStream) return send(res, 200, { events: verification.events.length }, {}, entry.date);
  const answer = handleJson11(req, body);
  return send(res, answer.status, answer.body, answer.headers, entry.date);
}

function internalError(res, error) {
  process.stderr.write(`local service: ${error.stack ?? error}\n`);
  if (!res.headersSent) {
    send(res, 500, { __type: 'InternalServerException', message: String(error.message ?? error) });
  } else {
    res.destroy();
  }
}

// A state folder of its own making is removed as the service ends; one named by --state-dir is the caller's.
const temporaryStateDir = argument('--cert') || argument('--state-dir')
  ? undefined
  : mkdtempSync(join(tmpdir(), 'lumara-service-'));
const certificates = argument('--cert')
  ? { certFile: argument('--cert'), keyFile: argument('--key'), caFile: argument('--ca') ?? '' }
  : makeTestCertificates(argument('--state-dir') ?? temporaryStateDir);

process.on('exit', () => {
  removeSharedBuckets();
  if (temporaryStateDir) rmSync(temporaryStateDir, { recursive: true, force: true });
});

const server = createServer(
  { cert: readFileSync(certificates.certFile), key: readFileSync(certificates.keyFile) },
  (req, res) => {
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', () => {
      const body = Buffer.concat(chunks);
      let work;
      try {
        work = req.url.startsWith('/__control/') ? control(req, res, body) : serve(req, res, body);
      } catch (error) {
        work = Promise.reject(error);
      }
      Promise.resolve(work).catch((error) => internalError(res, error));
    });
  });

// The database lives in memory only: nothing to flush, so the process just ends (the exit hook above
// removes its temporary files) once the statements still running are interrupted.
function stop() {
  server.close();
  engine.interruptAll();
  process.exit(0);
}

server.keepAliveTimeout = 5000;
// A port that cannot be had is the user's to change: say so in a sentence, not with node's stack.
server.on('error', (error) => {
  const port = argument('--port');
  const why = {
    EADDRINUSE: `port ${port} of 127.0.0.1 is in use by another program`,
    EACCES: `port ${port} of 127.0.0.1 needs more rights than this user has`,
  }[error.code];
  if (!why) throw error;
  process.stderr.write(`The local service cannot listen: ${why}. Give another --port, or none for a free one.\n`);
  process.exit(1);
});
server.listen(Number(argument('--port') ?? 0), '127.0.0.1', () => {
  process.stdout.on('error', () => {});
  process.stdout.write(`${server.address().port}\nca=${certificates.caFile}\n`);
});
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
if (!process.argv.includes('--detach')) {
  process.stdin.on('end', stop);
  process.stdin.resume();
}
