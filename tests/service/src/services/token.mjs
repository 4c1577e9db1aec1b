// The Tokara token service: query-form POST bodies ("Action=<operation>&...&Version=2011-06-15") answered
// with XML documents, errors as <ErrorResponse><Error><Type/><Code/><Message/></Error><RequestId/>.
// AssumeRoleWithSAML and AssumeRoleWithWebIdentity are unsigned; every other operation must be signed for
// "tokara". The temporary keys it issues are registered with the core, so requests signed with them (to any
// service) verify until the issued keys are forgotten by /__control/reset. AssumeRoleWithSAML takes only a
// role and principal pair that the assertion's role attribute names (any, when it names none).
//
// Control requests (unsigned), under /__control/token/:
//   POST configure {"error"?: {"code", "message", "status"?, "operations"?}   refuse the operations named
//        (all when absent) with that error
//        "webIdentityTokens"?: ["...", ...]   the only tokens AssumeRoleWithWebIdentity accepts (any
//        well-formed unexpired JWT when absent)
//        "samlAssertions"?: ["...", ...]      the same for AssumeRoleWithSAML (Base64 text as sent)
//        "account"?: "123456789012"}
//   GET  requests   what arrived: [{action, params, signedBy}] (signedBy: access key id, null when unsigned)
import { randomBytes, randomUUID } from 'node:crypto';

const API_VERSION = '2011-06-15';
const NAMESPACE = `https://tokara.zuro.com/doc/${API_VERSION}/`;
const UNSIGNED_ACTIONS = new Set(['AssumeRoleWithSAML', 'AssumeRoleWithWebIdentity']);
const ACTIONS = new Set([
  'AssumeRole', 'AssumeRoleWithSAML', 'AssumeRoleWithWebIdentity', 'AssumeRoot', 'DecodeAuthorizationMessage',
  'GetAccessKeyInfo', 'GetCallerIdentity', 'GetDelegatedAccessToken', 'GetFederationToken',
  'GetScopedCredentials', 'GetSessionToken', 'GetWebIdentityToken',
]);
const SESSION_NAME = /^[\w+=,.@-]{2,64}$/;
const ROLE_QRID = /^qrid:[^:]*:wardix::(\d{12}):role\/([\w+=,.@\/-]+)$/;

class TokenError extends Error {
  constructor(code, message, status = 400) {
    super(message);
    this.code = code;
    this.status = status;
  }
}

function defaults() {
  return { error: null, webIdentityTokens: null, samlAssertions: null, account: '123456789012', requests: [],
    issued: new Map() };
}

let settings = defaults();

function escapeXml(text) {
  return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;').replace(/'/g, '&apos;');
}

function element(name, content) {
  return `<${name}>${content}</${name}>`;
}

function fields(object) {
  return Object.entries(object)
    .filter(([, value]) => value !== undefined)
    .map(([name, value]) => element(name, typeof value === 'object' ? fields(value) : escapeXml(value)))
    .join('');
}

function responseDocument(action, result) {
  return `<?xml version="1.0" encoding="UTF-8"?>\n<${action}Response xmlns="${NAMESPACE}">` +
    element(`${action}Result`, fields(result)) +
    element('ResponseMetadata', element('RequestId', randomUUID())) + `</${action}Response>\n`;
}

function errorDocument(error) {
  const type = error.status >= 500 ? 'Receiver' : 'Sender';
  return `<?xml version="1.0" encoding="UTF-8"?>\n<ErrorResponse xmlns="${NAMESPACE}">` +
    element('Error', element('Type', type) + element('Code', escapeXml(error.code)) +
      element('Message', escapeXml(error.message))) +
    element('RequestId', randomUUID()) + '</ErrorResponse>\n';
}

function formOf(request) {
  const type = (request.headers['content-type'] ?? '').split(';')[0].trim().toLowerCase();
  if (request.method !== 'POST' || type !== 'application/x-www-form-urlencoded') return undefined;
  return new URLSearchParams(request.body.toString('utf8'));
}

function required(params, name) {
  const value = params.get(name);
  if (value === null || value === '') {
    throw new TokenError('ValidationError', `1 validation error detected: Value null at '${name[0].toLowerCase()}` +
      `${name.slice(1)}' failed to satisfy constraint: Member must not be null`);
  }
  return value;
}

function durationOf(params) {
  const text = params.get('DurationSeconds');
  if (text === null) return 3600;
  const seconds = Number(text);
  if (!Number.isInteger(seconds) || seconds < 900 || seconds > 43200) {
    throw new TokenError('ValidationError', `1 validation error detected: Value '${text}' at 'durationSeconds' ` +
      'failed to satisfy constraint: Member must have value between 900 and 43200');
  }
  return seconds;
}

function roleOf(params) {
  const qrid = required(params, 'RoleQrid');
  const match = ROLE_QRID.exec(qrid);
  if (!match) throw new TokenError('ValidationError', `${qrid} is invalid`);
  return { qrid, account: match[1], name: match[2] };
}

function sessionNameOf(params) {
  const name = required(params, 'RoleSessionName');
  if (!SESSION_NAME.test(name)) {
    throw new TokenError('ValidationError', `1 validation error detected: Value '${name}' at 'roleSessionName' ` +
      'failed to satisfy constraint: Member must satisfy regular expression pattern: [\\w+=,.@-]*');
  }
  return name;
}

function isoSeconds(ms) {
  return new Date(ms).toISOString().replace(/\.\d{3}Z$/, 'Z');
}

// New temporary keys, registered with the core so that the service accepts requests signed with them.
function issue(context, seconds, principal) {
  const accessKeyId = `SKID${randomBytes(8).toString('hex').toUpperCase()}`;
  const secretKey = randomBytes(30).toString('base64');
  const sessionToken = `IQoTOKARA${randomBytes(48).toString('base64')}`;
  context.registerCredentials(accessKeyId, secretKey, sessionToken);
  settings.issued.set(accessKeyId, principal);
  return {
    AccessKeyId: accessKeyId,
    SecretAccessKey: secretKey,
    SessionToken: sessionToken,
    Expiration: isoSeconds(context.serviceNow() + seconds * 1000),
  };
}

function assumedRole(role, sessionName) {
  return {
    AssumedRoleId: `ROLE${role.name.toUpperCase().replace(/[^A-Z0-9]/g, '')}:${sessionName}`,
    Qrid: `qrid:zuro:tokara::${role.account}:assumed-role/${role.name}/${sessionName}`,
  };
}

// The claims of a compact JWT ("header.payload.signature", Base64url parts), or undefined.
function jwtClaims(token) {
  const parts = token.split('.');
  if (parts.length !== 3) return undefined;
  try {
    return JSON.parse(Buffer.from(parts[1], 'base64url').toString('utf8'));
  } catch {
    return undefined;
  }
}

function assumeRole(params, context) {
  const role = roleOf(params);
  const sessionName = sessionNameOf(params);
  const user = assumedRole(role, sessionName);
  return {
    Credentials: issue(context, durationOf(params), user.Qrid),
    AssumedRoleUser: user,
  };
}

function assumeRoleWithWebIdentity(params, context) {
  const role = roleOf(params);
  const sessionName = sessionNameOf(params);
  const token = required(params, 'WebIdentityToken');
  const seconds = durationOf(params);
  const claims = jwtClaims(token);
  if (settings.webIdentityTokens ? !settings.webIdentityTokens.includes(token) : claims === undefined) {
    throw new TokenError('InvalidIdentityToken', 'The ID Token provided is not a valid JWT. ' +
      '(You may see this error if you sent an Access Token)');
  }
  if (typeof claims?.exp === 'number' && claims.exp * 1000 < context.serviceNow()) {
    throw new TokenError('ExpiredTokenException', 'Token expired: current date/time ' +
      `${Math.floor(context.serviceNow() / 1000)} must be before the expiration date/time ${claims.exp}`);
  }
  const user = assumedRole(role, sessionName);
  return {
    Credentials: issue(context, seconds, user.Qrid),
    SubjectFromWebIdentityToken: claims?.sub ?? '',
    AssumedRoleUser: user,
    Provider: claims?.iss ?? '',
    Audience: Array.isArray(claims?.aud) ? claims.aud[0] : claims?.aud ?? '',
  };
}

// The "role,principal" values of the assertion's role attribute; an assertion that names roles grants only
// those pairs.
function grantedSamlRoles(document) {
  const attribute = /<(?:\w+:)?Attribute\s[^>]*Name="https:\/\/zuro\.com\/SAML\/Attributes\/Role"[^>]*>([\s\S]*?)<\/(?:\w+:)?Attribute>/
    .exec(document)?.[1] ?? '';
  return [...attribute.matchAll(/<(?:\w+:)?AttributeValue[^>]*>([^<]*)</g)].map((match) => match[1].trim());
}

function assumeRoleWithSaml(params, context) {
  const role = roleOf(params);
  required(params, 'PrincipalQrid');
  const assertion = required(params, 'SAMLAssertion');
  const seconds = durationOf(params);
  const document = Buffer.from(assertion, 'base64').toString('utf8');
  const accepted = settings.samlAssertions ? settings.samlAssertions.includes(assertion)
    : /<(\w+:)?Assertion[\s>]/.test(document);
  if (!accepted) throw new TokenError('InvalidIdentityToken', 'Invalid base64 SAMLResponse (Error parsing XML)');
  const granted = grantedSamlRoles(document);
  if (granted.length > 0 && !granted.includes(`${role.qrid},${params.get('PrincipalQrid')}`) &&
      !granted.includes(`${params.get('PrincipalQrid')},${role.qrid}`)) {
    throw new TokenError('AccessDenied', 'Not authorized to perform tokara:AssumeRoleWithSAML', 403);
  }
  const subject = /<(?:\w+:)?NameID[^>]*>([^<]*)</.exec(document)?.[1] ?? '';
  const user = assumedRole(role, subject.replace(/[^\w+=,.@-]/g, '') || 'saml-user');
  return {
    Credentials: issue(context, seconds, user.Qrid),
    AssumedRoleUser: user,
    Subject: subject,
    SubjectType: 'persistent',
    Issuer: /<(?:\w+:)?Issuer[^>]*>([^<]*)</.exec(document)?.[1] ?? '',
  };
}

function callerQrid(context) {
  const key = context.identity?.accessKeyId;
  return settings.issued.get(key) ?? `qrid:zuro:wardix::${settings.account}:user/${key}`;
}

function getCallerIdentity(params, context) {
  return { UserId: context.identity?.accessKeyId ?? '', Account: settings.account, Qrid: callerQrid(context) };
}

function getSessionToken(params, context) {
  return { Credentials: issue(context, durationOf(params), callerQrid(context)) };
}

function getAccessKeyInfo(params) {
  required(params, 'AccessKeyId');
  return { Account: settings.account };
}

const HANDLERS = {
  AssumeRole: assumeRole,
  AssumeRoleWithWebIdentity: assumeRoleWithWebIdentity,
  AssumeRoleWithSAML: assumeRoleWithSaml,
  GetCallerIdentity: getCallerIdentity,
  GetSessionToken: getSessionToken,
  GetAccessKeyInfo: getAccessKeyInfo,
};

export default {
  name: 'token',

  claims(request) {
    if (request.path.startsWith('/__control/')) return false;
    const action = formOf(request)?.get('Action');
    return ACTIONS.has(action) || request.headers['x-vlr-api-version'] === API_VERSION;
  },

  signingService(request) {
    return UNSIGNED_ACTIONS.has(formOf(request)?.get('Action')) ? null : 'tokara';
  },

  async handle(request, context) {
    const send = (status, text) => context.send(status, text, { 'content-type': 'text/xml' });
    const params = formOf(request) ?? new URLSearchParams();
    const action = params.get('Action') ?? '';
    settings.requests.push({
      action,
      params: Object.fromEntries(params),
      signedBy: UNSIGNED_ACTIONS.has(action) ? null : context.identity?.accessKeyId ?? null,
    });
    try {
      if (!ACTIONS.has(action)) throw new TokenError('InvalidAction', `Could not find operation ${action} for version ${API_VERSION}`);
      if (params.get('Version') !== API_VERSION) {
        throw new TokenError('InvalidParameterValue', `The Version ${params.get('Version') ?? '(none)'} is not supported`);
      }
      const refusal = settings.error;
      if (refusal && (!refusal.operations || refusal.operations.includes(action))) {
        throw new TokenError(refusal.code, refusal.message ?? '', refusal.status ?? 400);
      }
      const handler = HANDLERS[action];
      if (!handler) throw new TokenError('InvalidAction', `${action} is not offered by the local token service`);
      return send(200, responseDocument(action, handler(params, context)));
    } catch (error) {
      if (!(error instanceof TokenError)) throw error;
      return send(error.status, errorDocument(error));
    }
  },

  async control(subpath, request, context) {
    if (subpath === 'configure' && request.method === 'POST') {
      const changes = JSON.parse(request.body.toString('utf8') || '{}');
      for (const key of ['error', 'webIdentityTokens', 'samlAssertions', 'account']) {
        if (key in changes) settings[key] = changes[key];
      }
      return context.sendJson(200, { ok: true });
    }
    if (subpath === 'requests' && request.method === 'GET') return context.sendJson(200, settings.requests);
    return context.send(404, '');
  },

  reset() {
    settings = defaults();
  },
};
