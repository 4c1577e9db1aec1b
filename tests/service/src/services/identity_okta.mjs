// An Okta-like identity provider (unsigned JSON over HTTPS), reached as idp_host "127.0.0.1:<port>":
//   POST /api/v1/authn {"username", "password"}  -> {"status", "sessionToken"?, "stateToken"?, "_embedded"?}
//        by the user's configured status: SUCCESS, MFA_REQUIRED (with the user's factors) or MFA_ENROLL
//   POST /api/v1/authn/factors/<id>/verify {"stateToken", "passCode"?}
//        push: {"status": "MFA_CHALLENGE", "factorResult": "WAITING"} for ever (or the user's pushResult);
//        sms without a passcode: {"status": "MFA_CHALLENGE"} (the code is "sent"); a passcode: SUCCESS when it
//        is the user's, else 403 as Okta refuses a wrong code
//   POST /api/v1/authn/factors {"stateToken", "factorType", "provider", "profile"?}  enrols the factor:
//        {"status": "MFA_ENROLL_ACTIVATE", "_embedded": {"factor": {..., qrcode link}}, "_links": {"next"}}
//   POST /api/v1/authn/factors/<id>/lifecycle/activate {"stateToken", "passCode"?}  as verify
//   GET  /qr/<id>             the QR-code page of an enrolled factor (recorded as opened)
//   GET  /home/<app_name>/<app_id>?onetimetoken=<session token>  the application page: its SAMLResponse
//        input writes "+" and "=" of the Base64 text as "&#x2b;" and "&#x3d;"; a session token is good once
// Every JSON member the provider reads must be a JSON string (an object for "profile"); anything else is
// refused with 400 E0000003, as a body the driver built wrongly would be.
//
// Control requests (unsigned), under /__control/identity_okta/:
//   POST configure {"users"?: {"<name>": {"password", "status", "factors"?: ["push"|"sms"|"google"|
//        "oktatotp", ...], "passCode"?, "pushResult"?, "stateToken"?, "sessionToken"?, "enrolReply"?}},
//        "appName"?, "appId"?}
//        ("enrolReply": a text the factor enrolment answers in place of its JSON)
//   GET  requests  what arrived: [{method, path, query, body, qrOpened?}]
import { randomBytes } from 'node:crypto';
import { answerSettingsControl } from '../credential_endpoint.mjs';
import { html, responseBase64 } from '../identity/saml_documents.mjs';

const FACTORS = {
  push: { factorType: 'push', provider: 'OKTA' },
  sms: { factorType: 'sms', provider: 'OKTA' },
  google: { factorType: 'token:software:totp', provider: 'GOOGLE' },
  oktatotp: { factorType: 'token:software:totp', provider: 'OKTA' },
};

function defaults() {
  const user = (status, extra = {}) => ({ password: 'okta-password', status, passCode: '123456', ...extra });
  return {
    users: {
      'okta-user': user('SUCCESS'),
      'push-user': user('MFA_REQUIRED', { factors: ['sms', 'push'] }),
      'approve-user': user('MFA_REQUIRED', { factors: ['push'], pushResult: 'SUCCESS' }),
      'sms-user': user('MFA_REQUIRED', { factors: ['sms'] }),
      'totp-user': user('MFA_REQUIRED', { factors: ['google', 'oktatotp'] }),
      'enrol-user': user('MFA_ENROLL'),
    },
    appName: 'lumara_odbc',
    appId: 'exk1app',
    requests: [],
    transactions: new Map(),
    factors: new Map(),
    sessionTokens: new Set(),
  };
}

let settings = defaults();

class OktaError extends Error {
  constructor(status, code, summary) {
    super(summary);
    this.status = status;
    this.code = code;
  }
}

const badRequest = (what) => new OktaError(400, 'E0000003', `The request body was not well-formed: ${what}`);

function token(prefix) {
  return `${prefix}${randomBytes(18).toString('base64url')}`;
}

function jsonBody(request) {
  const type = (request.headers['content-type'] ?? '').split(';')[0].trim().toLowerCase();
  if (type !== 'application/json') throw badRequest('content type');
  try {
    const body = JSON.parse(request.body.toString('utf8'));
    if (body !== null && typeof body === 'object' && !Array.isArray(body)) return body;
  } catch {
    // answered below
  }
  throw badRequest('not a JSON object');
}

function text(body, name) {
  if (typeof body[name] !== 'string') throw badRequest(`${name} is not a string`);
  return body[name];
}

function baseOf(request) {
  return `https://${request.host}`;
}

function transactionOf(body) {
  const transaction = settings.transactions.get(text(body, 'stateToken'));
  if (!transaction) throw new OktaError(403, 'E0000011', 'Invalid token provided');
  return transaction;
}

function success(user) {
  const sessionToken = user.sessionToken ?? token('session-');
  settings.sessionTokens.add(sessionToken);
  return { status: 'SUCCESS', sessionToken, expiresAt: new Date(Date.now() + 300000).toISOString() };
}

function newFactor(request, transaction, kind) {
  const id = `fac${randomBytes(6).toString('hex')}`;
  settings.factors.set(id, { kind, transaction });
  const { factorType, provider } = FACTORS[kind];
  return {
    id, factorType, provider,
    _links: { verify: { href: `${baseOf(request)}/api/v1/authn/factors/${id}/verify` } },
  };
}

function authenticate(request) {
  const body = jsonBody(request);
  const username = text(body, 'username');
  const password = text(body, 'password');
  const user = settings.users[username];
  if (!user || user.password !== password) throw new OktaError(401, 'E0000004', 'Authentication failed');
  if (user.status === 'SUCCESS') return success(user);
  const stateToken = user.stateToken ?? token('state-');
  const transaction = { user, stateToken };
  settings.transactions.set(stateToken, transaction);
  const answer = { status: user.status, stateToken, expiresAt: new Date(Date.now() + 300000).toISOString() };
  if (user.status === 'MFA_REQUIRED') {
    answer._embedded = { factors: (user.factors ?? []).map((kind) => newFactor(request, transaction, kind)) };
  }
  return answer;
}

// A passcode or push answer of an enrolled (or newly enrolled) factor.
function verify(factor, body) {
  const transaction = transactionOf(body);
  if (transaction !== factor.transaction) throw new OktaError(403, 'E0000011', 'Invalid token provided');
  const { user } = transaction;
  if (factor.kind === 'push') {
    const result = user.pushResult ?? 'WAITING';
    if (result === 'SUCCESS') return success(user);
    return { status: 'MFA_CHALLENGE', factorResult: result, stateToken: transaction.stateToken };
  }
  if (body.passCode === undefined) {
    if (factor.kind !== 'sms') throw badRequest('passCode is required');
    factor.smsSent = true;
    return { status: 'MFA_CHALLENGE', stateToken: transaction.stateToken };
  }
  if (text(body, 'passCode') !== user.passCode) throw new OktaError(403, 'E0000068', 'Invalid Passcode/Answer');
  return success(user);
}

function enrol(request) {
  const body = jsonBody(request);
  const transaction = transactionOf(body);
  const factorType = text(body, 'factorType');
  const provider = text(body, 'provider');
  const kind = Object.keys(FACTORS).find((name) =>
    FACTORS[name].factorType === factorType && FACTORS[name].provider === provider);
  if (!kind) throw badRequest(`unknown factor ${factorType}/${provider}`);
  if (kind === 'sms') {
    const { profile } = body;
    if (profile === null || typeof profile !== 'object' || typeof profile.phoneNumber !== 'string') {
      throw badRequest('profile.phoneNumber is not a string in an object');
    }
  } else if ('profile' in body) {
    throw badRequest('a profile is only for an SMS factor');
  }
  const factor = newFactor(request, transaction, kind);
  factor._embedded = { activation: { _links: { qrcode: { href: `${baseOf(request)}/qr/${factor.id}`, type: 'image/png' } } } };
  return {
    status: 'MFA_ENROLL_ACTIVATE',
    stateToken: transaction.stateToken,
    _embedded: { factor },
    _links: { next: { name: 'activate', href: `${baseOf(request)}/api/v1/authn/factors/${factor.id}/lifecycle/activate` } },
  };
}

function applicationPage(request, context, record) {
  const parts = request.path.split('/');
  const [appName, appId] = [decodeURIComponent(parts[2] ?? ''), decodeURIComponent(parts[3] ?? '')];
  const sessionToken = request.query.get('onetimetoken') ?? '';
  record.appName = appName;
  record.appId = appId;
  if (parts.length !== 4 || appName !== settings.appName || appId !== settings.appId) {
    return html(context, 404, '<html><body>Not found</body></html>');
  }
  if (!settings.sessionTokens.delete(sessionToken)) {
    // Okta sends an unknown session to its sign-in page, which has no SAML response.
    return html(context, 200, '<html><body><form action="/login/do-login" method="post"></form></body></html>');
  }
  const value = responseBase64({ subject: 'okta-user@example.com' }).replace(/\+/g, '&#x2b;').replace(/=/g, '&#x3d;');
  return html(context, 200, `<html><body><form id="appForm" action="https://saml.local.test/" method="POST">\n` +
    `<input name="SAMLResponse" type="hidden" value="${value}"/>\n` +
    `<input name="RelayState" type="hidden" value=""/>\n</form></body></html>\n`);
}

function route(request, context, record) {
  const { path, method } = request;
  if (method === 'POST' && path === '/api/v1/authn') return authenticate(request);
  if (method === 'POST' && path === '/api/v1/authn/factors') {
    const reply = transactionOf(jsonBody(request)).user.enrolReply;
    return reply === undefined ? enrol(request) : html(context, 200, reply);
  }
  const factorPath = /^\/api\/v1\/authn\/factors\/([^/]+)\/(verify|lifecycle\/activate)$/.exec(path);
  if (method === 'POST' && factorPath) {
    const factor = settings.factors.get(factorPath[1]);
    if (!factor) throw new OktaError(404, 'E0000007', 'Not found: Resource not found');
    return verify(factor, jsonBody(request));
  }
  const qr = /^\/qr\/([^/]+)$/.exec(path);
  if (method === 'GET' && qr) {
    record.qrOpened = settings.factors.has(qr[1]);
    return html(context, settings.factors.has(qr[1]) ? 200 : 404, '<html><body><img alt="QR code"/></body></html>');
  }
  if (method === 'GET' && path.startsWith('/home/')) return applicationPage(request, context, record);
  throw new OktaError(404, 'E0000022', 'The endpoint does not support the provided HTTP method');
}

export default {
  name: 'identity_okta',

  // The application and QR pages take plain browser-like GETs only, so signed object-store requests for
  // a bucket named "home" or "qr" still reach the object store.
  claims(request) {
    if (request.path.startsWith('/api/v1/authn')) return true;
    const unsigned = !request.headers.authorization && !request.query.has('X-Vlr-Signature');
    return unsigned && request.method === 'GET' && /^\/(home|qr)\//.test(request.path);
  },

  signingService() {
    return null;
  },

  async handle(request, context) {
    const record = { method: request.method, path: request.path, query: Object.fromEntries(request.query),
      url: request.url, body: request.body.toString('utf8') };
    settings.requests.push(record);
    try {
      const answer = route(request, context, record);
      if (answer !== undefined) return context.sendJson(200, answer, { 'content-type': 'application/json' });
      return undefined;
    } catch (error) {
      if (!(error instanceof OktaError)) throw error;
      return context.sendJson(error.status, { errorCode: error.code, errorSummary: error.message, errorCauses: [] },
        { 'content-type': 'application/json' });
    }
  },

  async control(subpath, request, context) {
    return answerSettingsControl(subpath, request, context, settings, ['users', 'appName', 'appId']);
  },

  reset() {
    settings = defaults();
  },
};
