// Browser-facing OAuth endpoints (unsigned, HTTPS):
//   A customer's OpenID Connect identity provider under /oidc:
//     GET  /oidc/.well-known/openid-configuration  the discovery document (issuer, endpoints, S256)
//     GET  /oidc/authorize?client_id&code_challenge&code_challenge_method=S256&redirect_uri&response_type=code
//          &scope&state   -> 302 to redirect_uri with code and state
//     POST /oidc/token  form: grant_type=authorization_code (client_id, client_secret when the client has
//          one, code, code_verifier whose S256 is the challenge, redirect_uri) or grant_type=refresh_token
//          (client_id, client_secret, refresh_token) -> {"id_token": a JWT for the client, "refresh_token",
//          "access_token", "token_type", "expires_in"}; refusals 400 {"error", "error_description"}
//   The single-sign-on portal's browser page and the studio's token redemption:
//     GET  /authorize?client_id&code_challenge&code_challenge_method=S256&redirect_uri&response_type=code
//          &scope&state   -> 302 to redirect_uri with a code the portal's CreateToken redeems (portal_oidc.mjs)
//     POST /avenor/redeem-token {"domainId", "accessToken"} (JSON strings; the token one the portal issued)
//          -> {"credentials": {"accessKeyId", "secretAccessKey", "sessionToken", "expiration"}}, keys that
//          sign later requests
//
// Control requests (unsigned), under /__control/identity_oidc/:
//   POST configure {"clients"?: {"<client id>": "<secret or empty>"}, "state"?: "<sent instead>",
//        "refuseRefresh"?: true, "idTokenSeconds"?: 3600, "domainId"?: "<the only domain redeemed>",
//        "refuseRedeem"?: true (every access token is refused with a 401, as after a revocation)}
//   GET  requests  what arrived: [{method, path, query, form, json}]
import { createHash, randomBytes } from 'node:crypto';
import { answerSettingsControl } from '../credential_endpoint.mjs';
import { isIssuedAccessToken, mintAuthorizationCode } from './portal_oidc.mjs';

const OIDC = '/oidc';
const PORTAL_AUTHORIZE = '/authorize';
const REDEEM = '/avenor/redeem-token';
const PATHS = new Set([`${OIDC}/.well-known/openid-configuration`, `${OIDC}/authorize`, `${OIDC}/token`,
  PORTAL_AUTHORIZE, REDEEM]);

function defaults() {
  return {
    clients: { 'oidc-public-client': '', 'oidc-client': 'oidc client secret' },
    state: null,
    refuseRefresh: false,
    refuseRedeem: false,
    idTokenSeconds: 3600,
    domainId: 'dzd_4kq2',
    requests: [],
    codes: new Map(),
    refreshTokens: new Map(),
  };
}

let settings = defaults();

class OAuthError extends Error {
  constructor(error, description, status = 400) {
    super(description);
    this.error = error;
    this.status = status;
  }
}

function issuerOf(request) {
  return `https://${request.host}${OIDC}`;
}

function jwt(claims) {
  const part = (document) => Buffer.from(JSON.stringify(document)).toString('base64url');
  return `${part({ alg: 'RS256', typ: 'JWT', kid: 'local' })}.${part(claims)}.${randomBytes(16).toString('base64url')}`;
}

function redirectWithCode(context, redirectUri, code, state) {
  const target = new URL(redirectUri);
  target.searchParams.set('code', code);
  target.searchParams.set('state', settings.state ?? state ?? '');
  return context.send(302, '', { location: target.toString(), 'content-type': 'text/html' });
}

function loopbackRedirect(uri) {
  try {
    const parsed = new URL(uri);
    return parsed.protocol === 'http:' && ['localhost', '127.0.0.1', '[::1]'].includes(parsed.hostname);
  } catch {
    return false;
  }
}

function oidcAuthorize(request, context) {
  const query = request.query;
  const clientId = query.get('client_id') ?? '';
  const redirectUri = query.get('redirect_uri') ?? '';
  if (!Object.hasOwn(settings.clients, clientId) || query.get('response_type') !== 'code' ||
      query.get('code_challenge_method') !== 'S256' || !query.get('code_challenge') || !loopbackRedirect(redirectUri)) {
    return context.send(400, 'invalid authorization request', { 'content-type': 'text/plain' });
  }
  const code = randomBytes(24).toString('base64url');
  settings.codes.set(code, { clientId, redirectUri, challenge: query.get('code_challenge'),
    scope: query.get('scope') ?? '' });
  return redirectWithCode(context, redirectUri, code, query.get('state'));
}

function field(form, name) {
  const value = form.get(name);
  if (value === null || value === '') throw new OAuthError('invalid_request', `${name} is required`);
  return value;
}

function checkClient(form) {
  const clientId = field(form, 'client_id');
  if (!Object.hasOwn(settings.clients, clientId)) throw new OAuthError('invalid_client', 'Unknown client', 401);
  const secret = settings.clients[clientId];
  if (secret !== '' ? form.get('client_secret') !== secret : form.has('client_secret')) {
    throw new OAuthError('invalid_client', 'Client authentication failed', 401);
  }
  return clientId;
}

function idTokenAnswer(request, clientId, scope) {
  const now = Math.floor(Date.now() / 1000);
  const refreshToken = `oidc-refresh-${randomBytes(18).toString('base64url')}`;
  settings.refreshTokens.set(refreshToken, { clientId, scope });
  return {
    token_type: 'Bearer',
    expires_in: settings.idTokenSeconds,
    access_token: `oidc-access-${randomBytes(18).toString('base64url')}`,
    refresh_token: refreshToken,
    id_token: jwt({ iss: issuerOf(request), sub: 'oidc-user-7', aud: clientId, iat: now,
      exp: now + settings.idTokenSeconds, email: 'oidc-user@example.com' }),
  };
}

function oidcToken(request) {
  const type = (request.headers['content-type'] ?? '').split(';')[0].trim().toLowerCase();
  if (request.method !== 'POST' || type !== 'application/x-www-form-urlencoded') {
    throw new OAuthError('invalid_request', 'A form POST is required');
  }
  const form = new URLSearchParams(request.body.toString('utf8'));
  const clientId = checkClient(form);
  const grant = field(form, 'grant_type');
  if (grant === 'authorization_code') {
    const code = settings.codes.get(field(form, 'code'));
    settings.codes.delete(form.get('code'));
    if (!code || code.clientId !== clientId) throw new OAuthError('invalid_grant', 'Invalid authorization code');
    if (code.redirectUri !== field(form, 'redirect_uri')) throw new OAuthError('invalid_grant', 'Redirect URI mismatch');
    const challenge = createHash('sha256').update(field(form, 'code_verifier')).digest('base64url');
    if (challenge !== code.challenge) throw new OAuthError('invalid_grant', 'PKCE verification failed');
    return idTokenAnswer(request, clientId, code.scope);
  }
  if (grant === 'refresh_token') {
    const refresh = settings.refreshTokens.get(field(form, 'refresh_token'));
    if (settings.refuseRefresh || !refresh || refresh.clientId !== clientId) {
      throw new OAuthError('invalid_grant', 'The refresh token is invalid or expired');
    }
    settings.refreshTokens.delete(form.get('refresh_token'));
    return idTokenAnswer(request, clientId, refresh.scope);
  }
  throw new OAuthError('unsupported_grant_type', `Unsupported grant type: ${grant}`);
}

function discovery(request) {
  const issuer = issuerOf(request);
  return {
    issuer,
    authorization_endpoint: `${issuer}/authorize`,
    token_endpoint: `${issuer}/token`,
    jwks_uri: `${issuer}/keys`,
    response_types_supported: ['code'],
    grant_types_supported: ['authorization_code', 'refresh_token'],
    code_challenge_methods_supported: ['S256'],
    id_token_signing_alg_values_supported: ['RS256'],
    scopes_supported: ['openid', 'email', 'offline_access'],
  };
}

function portalAuthorize(request, context) {
  const query = request.query;
  if (query.get('response_type') !== 'code') {
    return context.send(400, 'response_type must be code', { 'content-type': 'text/plain' });
  }
  let code;
  try {
    code = mintAuthorizationCode({ clientId: query.get('client_id'), redirectUri: query.get('redirect_uri'),
      codeChallenge: query.get('code_challenge'), codeChallengeMethod: query.get('code_challenge_method') });
  } catch (error) {
    return context.send(400, error.message, { 'content-type': 'text/plain' });
  }
  return redirectWithCode(context, query.get('redirect_uri'), code, query.get('state'));
}

function redeem(request, context) {
  let body;
  try {
    body = JSON.parse(request.body.toString('utf8'));
  } catch {
    throw new OAuthError('ValidationException', 'The request body is not JSON');
  }
  if (body === null || typeof body !== 'object' || typeof body.domainId !== 'string' ||
      typeof body.accessToken !== 'string') {
    throw new OAuthError('ValidationException', 'domainId and accessToken must be strings');
  }
  if (body.domainId !== settings.domainId) throw new OAuthError('ResourceNotFoundException', 'Domain not found', 404);
  if (settings.refuseRedeem || !isIssuedAccessToken(body.accessToken)) throw new OAuthError('UnauthorizedException', 'Invalid access token', 401);
  const accessKeyId = `SKID${randomBytes(8).toString('hex').toUpperCase()}`;
  const secretAccessKey = randomBytes(30).toString('base64');
  const sessionToken = `IQoDOMAIN${randomBytes(48).toString('base64')}`;
  context.registerCredentials(accessKeyId, secretAccessKey, sessionToken);
  return { credentials: { accessKeyId, secretAccessKey, sessionToken,
    expiration: new Date(context.serviceNow() + 3600 * 1000).toISOString() } };
}

export default {
  name: 'identity_oidc',

  claims(request) {
    return PATHS.has(request.path);
  },

  signingService() {
    return null;
  },

  async handle(request, context) {
    const type = (request.headers['content-type'] ?? '').split(';')[0].trim().toLowerCase();
    const text = request.body.toString('utf8');
    settings.requests.push({ method: request.method, path: request.path, query: Object.fromEntries(request.query),
      form: type === 'application/x-www-form-urlencoded' ? Object.fromEntries(new URLSearchParams(text)) : null,
      json: type === 'application/json' ? text : null });
    const json = (status, object) => context.sendJson(status, object, { 'content-type': 'application/json' });
    try {
      switch (request.path) {
        case `${OIDC}/.well-known/openid-configuration`: return json(200, discovery(request));
        case `${OIDC}/authorize`: return oidcAuthorize(request, context);
        case `${OIDC}/token`: return json(200, oidcToken(request));
        case PORTAL_AUTHORIZE: return portalAuthorize(request, context);
        default: return request.method === 'POST' ? json(200, redeem(request, context)) : context.send(405, '');
      }
    } catch (error) {
      if (!(error instanceof OAuthError)) throw error;
      return json(error.status, { error: error.error, error_description: error.message, message: error.message });
    }
  },

  async control(subpath, request, context) {
    return answerSettingsControl(subpath, request, context, settings,
      ['clients', 'state', 'refuseRefresh', 'idTokenSeconds', 'domainId', 'refuseRedeem']);
  },

  reset() {
    settings = defaults();
  },
};
