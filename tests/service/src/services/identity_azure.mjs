// An Azure-AD-like sign-in service (unsigned, HTTPS), for the driver's fixed login host, which
// scripts/with-local-login-host.py maps to the service:
//   POST /<tenant>/oauth2/token  form fields:
//        grant_type=password: username, password, client_id, client_secret, resource (= client_id),
//          requested_token_type=urn:ietf:params:oauth:token-type:saml2
//        grant_type=authorization_code: code, code_verifier (its S256 must be the code's challenge),
//          redirect_uri (the code's), client_id, resource (= client_id), scope, requested_token_type
//        -> {"token_type", "access_token": the SAML 2 assertion in unpadded base64url, "expires_in"}
//        a wrong user, password, secret or code: 401 {"error": "invalid_grant"}; a malformed form: 400
//   GET  /<tenant>/oauth2/authorize?client_id&response_type=code&redirect_uri&response_mode=form_post&scope
//        &code_challenge&code_challenge_method=S256&state  -> a page that posts code and state to redirect_uri
// The tenant is one path segment, percent-decoded; requests record it as received and decoded.
//
// Control requests (unsigned), under /__control/identity_azure/:
//   POST configure {"users"?: {"<name>": "<password>"}, "clients"?: {"<client id>": "<secret>"},
//        "state"?: "<posted instead of the state asked for>"}
//   GET  requests  what arrived: [{method, rawPath, tenant, query, form}]
import { createHash, randomBytes } from 'node:crypto';
import { answerSettingsControl } from '../credential_endpoint.mjs';
import { assertionXml, autoPostPage, encodedWith, html } from '../identity/saml_documents.mjs';

const SAML2_TOKEN_TYPE = 'urn:ietf:params:oauth:token-type:saml2';
const PATH = /^\/([^/]+)\/oauth2\/(token|authorize)$/;

function defaults() {
  return {
    users: { 'azure-user@example.com': 'azure pass+word 1' },
    clients: { 'client-7f3e': 'client secret/1' },
    state: null,
    requests: [],
    codes: new Map(),
  };
}

let settings = defaults();

class AzureError extends Error {
  constructor(status, error, description) {
    super(description);
    this.status = status;
    this.error = error;
  }
}

function field(form, name) {
  const value = form.get(name);
  if (value === null) throw new AzureError(400, 'invalid_request', `AADSTS900144: The request body must contain the following parameter: '${name}'.`);
  return value;
}

// The assertion as Azure AD hands it out: unpadded base64url, holding "-" or "_" so that the driver's repair
// has work to do.
function accessToken(subject) {
  return encodedWith((padding) => assertionXml({ subject, padding }),
    (xml) => Buffer.from(xml, 'utf8').toString('base64url'),
    (text) => /[-_]/.test(text) && text.length % 4 !== 0);
}

function tokenAnswer(subject) {
  return { token_type: 'Bearer', expires_in: '3599', access_token: accessToken(subject) };
}

function checkClient(form, withSecret) {
  const clientId = field(form, 'client_id');
  if (!Object.hasOwn(settings.clients, clientId)) throw new AzureError(400, 'unauthorized_client', `AADSTS700016: Application with identifier '${clientId}' was not found.`);
  if (field(form, 'resource') !== clientId) throw new AzureError(400, 'invalid_resource', 'AADSTS500011: The resource principal was not found.');
  if (field(form, 'requested_token_type') !== SAML2_TOKEN_TYPE) throw new AzureError(400, 'invalid_request', 'AADSTS50049: Unknown or invalid token type.');
  if (withSecret && field(form, 'client_secret') !== settings.clients[clientId]) {
    throw new AzureError(401, 'invalid_client', 'AADSTS7000215: Invalid client secret provided.');
  }
  return clientId;
}

function token(request) {
  const type = (request.headers['content-type'] ?? '').split(';')[0].trim().toLowerCase();
  if (request.method !== 'POST' || type !== 'application/x-www-form-urlencoded') {
    throw new AzureError(400, 'invalid_request', 'AADSTS900561: The endpoint only accepts POST requests.');
  }
  const form = new URLSearchParams(request.body.toString('utf8'));
  const grant = field(form, 'grant_type');
  if (grant === 'password') {
    checkClient(form, true);
    const username = field(form, 'username');
    if (!Object.hasOwn(settings.users, username) || settings.users[username] !== field(form, 'password')) {
      throw new AzureError(401, 'invalid_grant', 'AADSTS50126: Error validating credentials due to invalid username or password.');
    }
    return tokenAnswer(username);
  }
  if (grant === 'authorization_code') {
    const clientId = checkClient(form, false);
    const code = settings.codes.get(field(form, 'code'));
    settings.codes.delete(form.get('code'));
    const challenge = createHash('sha256').update(field(form, 'code_verifier')).digest('base64url');
    if (!code || code.clientId !== clientId || code.redirectUri !== field(form, 'redirect_uri') ||
        code.challenge !== challenge || field(form, 'scope') !== 'openid') {
      throw new AzureError(401, 'invalid_grant', 'AADSTS70008: The provided authorization code or refresh token has expired or is invalid.');
    }
    return tokenAnswer('browser-azure-user@example.com');
  }
  throw new AzureError(400, 'unsupported_grant_type', `AADSTS70003: The grant type ${grant} is not supported.`);
}

function authorize(request, context) {
  const query = request.query;
  const redirectUri = query.get('redirect_uri') ?? '';
  if (query.get('response_type') !== 'code' || query.get('response_mode') !== 'form_post' ||
      query.get('code_challenge_method') !== 'S256' || !query.get('code_challenge') ||
      !Object.hasOwn(settings.clients, query.get('client_id') ?? '') ||
      !/^http:\/\/localhost:\d+\/lumara$/.test(redirectUri)) {
    return html(context, 400, '<html><body>AADSTS900144: bad authorization request</body></html>');
  }
  const code = randomBytes(24).toString('base64url');
  settings.codes.set(code, { clientId: query.get('client_id'), redirectUri, challenge: query.get('code_challenge') });
  return html(context, 200, autoPostPage(redirectUri, { code, state: settings.state ?? query.get('state') ?? '',
    session_state: randomBytes(8).toString('hex') }));
}

export default {
  name: 'identity_azure',

  claims(request) {
    return PATH.test(request.path);
  },

  signingService() {
    return null;
  },

  async handle(request, context) {
    const [, rawTenant, endpoint] = PATH.exec(request.path);
    const type = (request.headers['content-type'] ?? '').split(';')[0].trim().toLowerCase();
    const form = type === 'application/x-www-form-urlencoded' ? new URLSearchParams(request.body.toString('utf8')) : null;
    settings.requests.push({ method: request.method, rawPath: request.path, tenant: decodeURIComponent(rawTenant),
      endpoint, query: Object.fromEntries(request.query), form: form ? Object.fromEntries(form) : null,
      rawBody: request.body.toString('utf8') });
    if (endpoint === 'authorize') {
      return request.method === 'GET' ? authorize(request, context) : context.send(405, '');
    }
    try {
      return context.sendJson(200, token(request), { 'content-type': 'application/json; charset=utf-8' });
    } catch (error) {
      if (!(error instanceof AzureError)) throw error;
      return context.sendJson(error.status, { error: error.error, error_description: error.message },
        { 'content-type': 'application/json; charset=utf-8' });
    }
  },

  async control(subpath, request, context) {
    return answerSettingsControl(subpath, request, context, settings, ['users', 'clients', 'state']);
  },

  reset() {
    settings = defaults();
  },
};
