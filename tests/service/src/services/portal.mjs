// The single-sign-on portal's credentials call: GET /federation/credentials?account_id=&role_name= with the
// portal's bearer token in "x-vlr-avenor_bearer_token", answered with {"roleCredentials": {accessKeyId,
// secretAccessKey, sessionToken, expiration (milliseconds since the epoch), accountId}}. The keys it hands
// out are registered with the core, so requests signed with them verify. Unsigned, like the real portal.
//
// Control: POST /__control/portal/configure with any of
//   {"accessTokens": ["..."],        the bearer tokens accepted (any non-empty token when absent)
//    "roles": {"<account>": ["<role>", ...]},   the roles a token may take (any when absent)
//    "lifetimeSeconds": 3600,        how long the handed-out keys last
//    "status": 200}                  answer every call with this status instead
//   GET /__control/portal/requests   what arrived: [{accountId, roleName, token, issuedAccessKeyId}]
// Refusals carry their exception name in "x-vlrn-errortype" and {"message"}, as the portal's other calls do.
import { randomBytes } from 'node:crypto';
import { answerSettingsControl } from '../credential_endpoint.mjs';

const PATH = '/federation/credentials';

function defaults() {
  return { accessTokens: null, roles: null, lifetimeSeconds: 3600, status: 200, requests: [] };
}

let settings = defaults();

function refuse(context, status, type, message) {
  return context.sendJson(status, { message }, { 'x-vlrn-errortype': type });
}

export default {
  name: 'portal',

  claims(request) {
    return request.path === PATH;
  },

  signingService() {
    return null;
  },

  async handle(request, context) {
    const accountId = request.query.get('account_id') ?? '';
    const roleName = request.query.get('role_name') ?? '';
    const token = request.headers['x-vlr-avenor_bearer_token'] ?? '';
    const record = { accountId, roleName, token, issuedAccessKeyId: null };
    settings.requests.push(record);
    if (request.method !== 'GET') return context.send(405, '');
    if (settings.status !== 200) return refuse(context, settings.status, 'ServiceException', 'configured failure');
    if (!token || (settings.accessTokens && !settings.accessTokens.includes(token))) {
      return refuse(context, 401, 'UnauthorizedException', 'Session token not found or invalid');
    }
    if (!accountId || !roleName) return refuse(context, 400, 'InvalidRequestException', 'account_id and role_name are required');
    if (settings.roles && !(settings.roles[accountId] ?? []).includes(roleName)) {
      return refuse(context, 403, 'ForbiddenException', 'No access');
    }
    const accessKeyId = `SKID${randomBytes(8).toString('hex').toUpperCase()}`;
    const secretAccessKey = randomBytes(30).toString('base64');
    const sessionToken = `IQoPORTAL${randomBytes(48).toString('base64')}`;
    context.registerCredentials(accessKeyId, secretAccessKey, sessionToken);
    record.issuedAccessKeyId = accessKeyId;
    return context.sendJson(200, {
      roleCredentials: {
        accessKeyId,
        secretAccessKey,
        sessionToken,
        expiration: Math.floor(context.serviceNow() / 1000 + settings.lifetimeSeconds) * 1000,
        accountId,
      },
    });
  },

  async control(subpath, request, context) {
    return answerSettingsControl(subpath, request, context, settings,
      ['accessTokens', 'roles', 'lifetimeSeconds', 'status']);
  },

  reset() {
    settings = defaults();
  },
};
