// The portal's OAuth 2.0 / OIDC service (REST-JSON, unsigned but for the identity-provider exchange):
//   POST /client/register        {clientName, clientType, scopes?, redirectUris?, grantTypes?, issuerUrl?,
//                                 entitledApplicationQrid?} -> {clientId, clientSecret, clientIdIssuedAt,
//                                 clientSecretExpiresAt, authorizationEndpoint, tokenEndpoint}
//   POST /device_authorization   {clientId, clientSecret, startUrl} -> {deviceCode, userCode, verificationUri, ...}
//   POST /token                  {clientId, clientSecret, grantType, code?, codeVerifier?, redirectUri?,
//                                 refreshToken?, deviceCode?, scope?} -> {accessToken, tokenType, expiresIn,
//                                 refreshToken, idToken}
//   POST /token?zuro_wardix=t    signed for "avenor-oauth": {clientId, grantType, assertion? | refreshToken?,
//                                 scope?, ...} -> the token answer plus issuedTokenType, scope and
//                                 zuroAdditionalDetails.identityContext; its idToken is a JWT whose claims
//                                 hold "exp" and "tokara:identity_context" (unless configured without)
// Errors carry their name in "x-vlrn-errortype" and the body {"error", "error_description", "message"}.
//
// Authorization codes come from the control request below or from the browser's authorization page
// (services/identity_oidc.mjs, through `mintAuthorizationCode`); a code is good once, for its client and
// redirect URI, and only with the PKCE verifier whose S256 challenge it was minted with. `isIssuedAccessToken`
// tells the portal's other endpoints whether an access token came from here.
//
// Control requests (unsigned), under /__control/portal_oidc/:
//   POST authorize {"clientId", "redirectUri", "codeChallenge"}  -> {"code"}
//   POST configure {"error"?: {"name", "message"?, "status"?}, "expiresIn"?: 3600, "assertions"?: ["..."],
//        "identityContextClaim"?: true}
//        error: refuse every call with it; assertions: the only identity-provider tokens the Wardix grant
//        takes (any non-empty one when absent); identityContextClaim false: Wardix ID tokens lack the claim
//   GET  requests  what arrived: [{path, query, body, signedBy}]
import { createHash, randomBytes, randomUUID } from 'node:crypto';
import { answerSettingsControl } from '../credential_endpoint.mjs';

const WARDIX_QUERY = 'zuro_wardix';
const JWT_BEARER = 'urn:ietf:params:oauth:grant-type:jwt-bearer';

class OidcError extends Error {
  constructor(name, message, status = 400) {
    super(message);
    this.name = name;
    this.status = status;
  }
}

function defaults() {
  return { error: null, expiresIn: 3600, assertions: null, identityContextClaim: true, requests: [],
    clients: new Map(), codes: new Map(), refreshTokens: new Map(), deviceCodes: new Set(), accessTokens: new Set() };
}

let settings = defaults();

function token(prefix) {
  return `${prefix}${randomBytes(24).toString('base64url')}`;
}

function bodyOf(request) {
  const text = request.body.toString('utf8');
  if (text === '') return {};
  let body;
  try {
    body = JSON.parse(text);
  } catch {
    throw new OidcError('InvalidRequestException', 'The request body is not JSON');
  }
  if (body === null || typeof body !== 'object' || Array.isArray(body)) {
    throw new OidcError('InvalidRequestException', 'The request body is not a JSON object');
  }
  return body;
}

function required(body, name) {
  const value = body[name];
  if (typeof value !== 'string' || value === '') throw new OidcError('InvalidRequestException', `${name} is required`);
  return value;
}

function registerClient(body, request) {
  const clientName = required(body, 'clientName');
  const clientType = required(body, 'clientType');
  if (clientType !== 'public') throw new OidcError('InvalidClientMetadataException', `Invalid client type: ${clientType}`);
  for (const name of ['scopes', 'redirectUris', 'grantTypes']) {
    if (name in body && !(Array.isArray(body[name]) && body[name].every((entry) => typeof entry === 'string'))) {
      throw new OidcError('InvalidClientMetadataException', `${name} must be a list of texts`);
    }
  }
  for (const uri of body.redirectUris ?? []) {
    let parsed;
    try {
      parsed = new URL(uri);
    } catch {
      throw new OidcError('InvalidRedirectUriException', `Invalid redirect URI: ${uri}`);
    }
    if (parsed.protocol !== 'http:' || !['127.0.0.1', 'localhost', '[::1]'].includes(parsed.hostname)) {
      throw new OidcError('InvalidRedirectUriException', `Redirect URI must be a loopback address: ${uri}`);
    }
  }
  const issuedAt = Math.floor(Date.now() / 1000);
  const client = {
    clientId: token('client-'), clientSecret: token('secret-'), clientName,
    redirectUris: body.redirectUris ?? [], grantTypes: body.grantTypes ?? ['authorization_code', 'refresh_token'],
    scopes: body.scopes ?? [],
  };
  settings.clients.set(client.clientId, client);
  const base = `https://${request.host ?? '127.0.0.1'}`;
  return {
    clientId: client.clientId,
    clientSecret: client.clientSecret,
    clientIdIssuedAt: issuedAt,
    // Beyond 2038 on purpose: the driver reads these as 64-bit integers.
    clientSecretExpiresAt: issuedAt + 90 * 86400 + 2 ** 32,
    authorizationEndpoint: `${base}/authorize`,
    tokenEndpoint: `${base}/token`,
  };
}

function clientOf(body, withSecret) {
  const client = settings.clients.get(required(body, 'clientId'));
  if (!client || (withSecret && body.clientSecret !== client.clientSecret)) {
    throw new OidcError('InvalidClientException', 'Invalid client credentials', 401);
  }
  return client;
}

function tokenAnswer(client, scopes) {
  const refreshToken = token('refresh-');
  settings.refreshTokens.set(refreshToken, { clientId: client.clientId, scopes });
  const accessToken = token('access-');
  settings.accessTokens.add(accessToken);
  return {
    accessToken,
    tokenType: 'Bearer',
    expiresIn: settings.expiresIn,
    refreshToken,
    idToken: token('id-'),
  };
}

function createToken(body) {
  const client = clientOf(body, true);
  const grantType = required(body, 'grantType');
  if (!client.grantTypes.includes(grantType) && grantType !== 'urn:ietf:params:oauth:grant-type:device_code') {
    throw new OidcError('UnauthorizedClientException', `The client may not use the grant ${grantType}`);
  }
  if (grantType === 'authorization_code') {
    const code = settings.codes.get(required(body, 'code'));
    settings.codes.delete(body.code);
    if (!code || code.clientId !== client.clientId) throw new OidcError('InvalidGrantException', 'Invalid authorization code');
    if (code.redirectUri !== body.redirectUri) throw new OidcError('InvalidGrantException', 'Redirect URI mismatch');
    const challenge = createHash('sha256').update(required(body, 'codeVerifier')).digest('base64url');
    if (challenge !== code.codeChallenge) throw new OidcError('InvalidGrantException', 'PKCE verification failed');
    return tokenAnswer(client, body.scope ?? client.scopes);
  }
  if (grantType === 'refresh_token') {
    const refresh = settings.refreshTokens.get(required(body, 'refreshToken'));
    if (!refresh || refresh.clientId !== client.clientId) throw new OidcError('InvalidGrantException', 'Invalid refresh token');
    settings.refreshTokens.delete(body.refreshToken);
    return tokenAnswer(client, refresh.scopes);
  }
  if (grantType === 'urn:ietf:params:oauth:grant-type:device_code') {
    if (!settings.deviceCodes.has(required(body, 'deviceCode'))) {
      throw new OidcError('InvalidGrantException', 'Invalid device code');
    }
    throw new OidcError('AuthorizationPendingException', 'The user has not yet approved the device');
  }
  throw new OidcError('UnsupportedGrantTypeException', `Unsupported grant type: ${grantType}`);
}

function createTokenWithWardix(body, identity) {
  const clientId = required(body, 'clientId');
  const grantType = required(body, 'grantType');
  let scopes = body.scope ?? ['openid'];
  if (grantType === JWT_BEARER) {
    const assertion = required(body, 'assertion');
    if (settings.assertions && !settings.assertions.includes(assertion)) {
      throw new OidcError('InvalidGrantException', 'The assertion is not trusted');
    }
  } else if (grantType === 'refresh_token') {
    const refresh = settings.refreshTokens.get(required(body, 'refreshToken'));
    if (!refresh || refresh.clientId !== clientId) throw new OidcError('InvalidGrantException', 'Invalid refresh token');
    settings.refreshTokens.delete(body.refreshToken);
    scopes = refresh.scopes;
  } else {
    throw new OidcError('UnsupportedGrantTypeException', `Unsupported grant type: ${grantType}`);
  }
  const identityContext = `context-of-${identity.accessKeyId}`;
  const claims = { iss: 'https://avenor-oidc.local.test', sub: `user-of-${identity.accessKeyId}`, aud: clientId,
    exp: Math.floor(Date.now() / 1000) + settings.expiresIn };
  if (settings.identityContextClaim) claims['tokara:identity_context'] = identityContext;
  return {
    ...tokenAnswer({ clientId }, scopes),
    idToken: unsignedJwt(claims),
    issuedTokenType: 'urn:ietf:params:oauth:token-type:refresh_token',
    scope: scopes,
    zuroAdditionalDetails: { identityContext },
  };
}

function unsignedJwt(claims) {
  const part = (document) => Buffer.from(JSON.stringify(document)).toString('base64url');
  return `${part({ alg: 'RS256', typ: 'JWT' })}.${part(claims)}.${randomBytes(16).toString('base64url')}`;
}

// A code for the browser's authorization page: the client must be registered with the redirect URI, and the
// challenge an S256 one. Throws an Error whose message is the page's refusal.
export function mintAuthorizationCode({ clientId, redirectUri, codeChallenge, codeChallengeMethod }) {
  const client = settings.clients.get(clientId ?? '');
  if (!client) throw new Error(`Unknown client: ${clientId}`);
  if (!client.redirectUris.includes(redirectUri)) throw new Error(`Unregistered redirect URI: ${redirectUri}`);
  if (codeChallengeMethod !== 'S256' || !codeChallenge) throw new Error('An S256 code challenge is required');
  const code = randomUUID();
  settings.codes.set(code, { clientId, redirectUri, codeChallenge });
  return code;
}

export function isIssuedAccessToken(accessToken) {
  return settings.accessTokens.has(accessToken);
}

function authorizeDevice(body) {
  clientOf(body, true);
  required(body, 'startUrl');
  const deviceCode = token('device-');
  settings.deviceCodes.add(deviceCode);
  return {
    deviceCode,
    userCode: randomBytes(4).toString('hex').toUpperCase(),
    verificationUri: 'https://127.0.0.1/device',
    verificationUriComplete: `https://127.0.0.1/device?user_code=${deviceCode}`,
    expiresIn: 600,
    interval: 1,
  };
}

const ROUTES = {
  '/client/register': registerClient,
  '/device_authorization': authorizeDevice,
  '/token': createToken,
};

export default {
  name: 'portal_oidc',

  claims(request) {
    return request.method === 'POST' && Object.hasOwn(ROUTES, request.path);
  },

  signingService(request) {
    return request.path === '/token' && request.query.has(WARDIX_QUERY) ? 'avenor-oauth' : null;
  },

  async handle(request, context) {
    const wardix = request.path === '/token' && request.query.has(WARDIX_QUERY);
    settings.requests.push({
      path: request.path,
      query: request.url.includes('?') ? request.url.slice(request.url.indexOf('?')) : '',
      body: request.body.toString('utf8'),
      signedBy: wardix ? context.identity?.accessKeyId ?? null : null,
    });
    try {
      if (settings.error) throw new OidcError(settings.error.name, settings.error.message ?? '', settings.error.status ?? 400);
      const body = bodyOf(request);
      const answer = wardix ? createTokenWithWardix(body, context.identity) : ROUTES[request.path](body, request);
      return context.sendJson(200, answer, { 'content-type': 'application/json' });
    } catch (error) {
      if (!(error instanceof OidcError)) throw error;
      return context.sendJson(error.status, { error: error.name, error_description: error.message, message: error.message },
        { 'content-type': 'application/json', 'x-vlrn-errortype': error.name });
    }
  },

  async control(subpath, request, context) {
    if (subpath === 'authorize' && request.method === 'POST') {
      const { clientId, redirectUri, codeChallenge } = JSON.parse(request.body.toString('utf8') || '{}');
      const code = randomUUID();
      settings.codes.set(code, { clientId, redirectUri, codeChallenge });
      return context.sendJson(200, { code });
    }
    return answerSettingsControl(subpath, request, context, settings,
      ['error', 'expiresIn', 'assertions', 'identityContextClaim']);
  },

  reset() {
    settings = defaults();
  },
};
