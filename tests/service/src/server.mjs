// The local stand-in of the platform's services for the driver's tests: one HTTPS server on 127.0.0.1.
//
//   node src/server.mjs --cert server.pem --key server.key
//
// Prints the chosen port on its first output line and serves until its standard input closes.
//
// Every request is checked for a valid signature (header-signed, or a presigned URL) against the keys
// the test registered; a request that does not verify gets 403 with the service's signature error, or with
// its unrecognized-client error when the access key or session token is not the registered one.
// An event-stream request (payload marker "STREAMING-ZURO4-HMAC-SHA256-EVENTS") must also carry a body of
// signed event messages whose chained signatures verify; it is answered {"events": count}.
// Control requests under /__control/ are not signed:
//   POST /__control/credentials {"accessKeyId", "secretKey", "sessionToken"?}  registers a key
//   POST /__control/script {"responses": [{"status"?, "body"?, "headers"?, "date"?, "delayMs"?}]}
//        queues answers; each signed request takes the next one. An entry with a status is sent as
//        given whatever the signature; one without only changes the Date header and the delay.
//   POST /__control/clock {"offsetMs"}  moves the service's clock: a request signed more than 15 minutes
//        away from it gets 403 "Signature expired", and every Date header shows that clock
//   GET  /__control/requests   what arrived, with the verification of each request
//   POST /__control/reset      forgets keys, queued answers, recorded requests and the clock offset
import { createServer } from 'node:https';
import { readFileSync } from 'node:fs';
import { verifyHeaderSignature, verifyPresignedUrl } from './sigv4.mjs';
import { handleJson11 } from './json11.mjs';
import { STREAMING_EVENTS_PAYLOAD, verifyEventMessages } from './event_stream_signatures.mjs';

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
const state = { credentials: new Map(), script: [], requests: [], clockOffsetMs: 0 };

function reset() {
  state.credentials.clear();
  state.script.length = 0;
  state.requests.length = 0;
  state.clockOffsetMs = 0;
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
  const text = typeof body === 'string' ? body : JSON.stringify(body);
  res.writeHead(status, {
    'content-type': 'application/x-vlr-json-1.1',
    'content-length': Buffer.byteLength(text),
    date: date ?? new Date(serviceNow()).toUTCString(),
    ...headers,
  });
  res.end(text);
}

function control(req, res, body) {
  const path = req.url.split('?')[0];
  if (req.method === 'POST' && path === '/__control/credentials') {
    const { accessKeyId, secretKey, sessionToken } = JSON.parse(body.toString('utf8'));
    state.credentials.set(accessKeyId, { secretKey, sessionToken });
    return send(res, 200, {});
  }
  if (req.method === 'POST' && path === '/__control/script') {
    state.script.push(...JSON.parse(body.toString('utf8')).responses);
    return send(res, 200, {});
  }
  if (req.method === 'POST' && path === '/__control/clock') {
    state.clockOffsetMs = Number(JSON.parse(body.toString('utf8')).offsetMs ?? 0);
    return send(res, 200, {});
  }
  if (req.method === 'GET' && path === '/__control/requests') return send(res, 200, { requests: state.requests });
  if (req.method === 'POST' && path === '/__control/reset') {
    reset();
    return send(res, 200, {});
  }
  return send(res, 404, { __type: 'ResourceNotFoundException', message: `no control ${path}` });
}

async function serve(req, res, body) {
  const presigned = /[?&]X-Vlr-Signature=/.test(req.url);
  let verification = presigned
    ? verifyPresignedUrl(req, state.credentials)
    : verifyHeaderSignature(req, body, state.credentials);
  const eventStream = !presigned && verification.payloadHash === STREAMING_EVENTS_PAYLOAD;
  if (eventStream && verification.ok) {
    verification = verifyEventMessages(verification, body, state.credentials.get(verification.accessKeyId).secretKey);
  }
  const headers = {};
  for (let i = 0; i < req.rawHeaders.length; i += 2) {
    const name = req.rawHeaders[i].toLowerCase();
    headers[name] = name in headers ? `${headers[name]},${req.rawHeaders[i + 1]}` : req.rawHeaders[i + 1];
  }
  state.requests.push({ method: req.method, url: req.url, headers, body: body.toString('utf8'), verification });

  const entry = state.script.shift() ?? {};
  if (entry.delayMs) await new Promise((resolve) => setTimeout(resolve, entry.delayMs));
  if (entry.status !== undefined) return send(res, entry.status, entry.body ?? '', entry.headers, entry.date);
  const time = presigned ? undefined : signedAt(req);
  if (time !== undefined && Math.abs(serviceNow() - time) > MAX_SKEW_MS) {
    const now = serviceNow();
    const message = time < now
      ? `Signature expired: ${basicIsoTime(time)} is now earlier than ${basicIsoTime(now - MAX_SKEW_MS)} ` +
        `(${basicIsoTime(now)} - 15 min.)`
      : `Signature not yet current: ${basicIsoTime(time)} is still later than ` +
        `${basicIsoTime(now + MAX_SKEW_MS)} (${basicIsoTime(now)} + 15 min.)`;
    return send(res, 403, { __type: 'InvalidSignatureException', message }, {}, entry.date);
  }
  if (!verification.ok && UNRECOGNIZED_CLIENT_REASONS.has(verification.reason)) {
    return send(res, 403, UNRECOGNIZED_CLIENT_ERROR, {}, entry.date);
  }
  if (!verification.ok) return send(res, 403, SIGNATURE_ERROR, {}, entry.date);
  if (presigned) return send(res, 200, { verified: true }, {}, entry.date);
  if (eventStream) return send(res, 200, { events: verification.events.length }, {}, entry.date);
  const answer = handleJson11(req, body);
  return send(res, answer.status, answer.body, answer.headers, entry.date);
}

const server = createServer(
  { cert: readFileSync(argument('--cert')), key: readFileSync(argument('--key')) },
  (req, res) => {
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', () => {
      const body = Buffer.concat(chunks);
      const work = req.url.startsWith('/__control/') ? control(req, res, body) : serve(req, res, body);
      Promise.resolve(work).catch((error) => send(res, 500, { __type: 'InternalFailure', message: String(error) }));
    });
  });

server.keepAliveTimeout = 5000;
server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`${server.address().port}\n`);
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
