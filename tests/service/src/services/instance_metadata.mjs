// The instance-metadata service of a virtual machine: the session-token protocol (a token from
// PUT /latest/api/token, sent back on every read) and the older token-less one, the role's credentials
// document and the availability zone. Unsigned, like the real service.
//
// Control: POST /__control/instance_metadata/configure with any of
//   {"tokenStatus": 200|400|403|...,   status of the token request (200 gives a token)
//    "requireToken": true|false,       whether reads without a valid token are answered 401
//    "roles": ["name", ...],           the role names listed
//    "document": {...},                the credentials document served for the first role
//    "zone": "us-east-1a"}
//   GET /__control/instance_metadata/requests   what arrived: [{method, path, token}]
import { randomUUID } from 'node:crypto';
import { answerSettingsControl, inAnHour } from '../credential_endpoint.mjs';

const TOKEN_PATH = '/latest/api/token';
const ROLES_PATH = '/latest/meta-data/wardix/security-credentials';
const ZONE_PATH = '/latest/meta-data/placement/availability-zone';

function defaults() {
  return {
    tokenStatus: 200,
    requireToken: false,
    roles: ['local-role'],
    document: null,
    zone: 'us-east-1a',
    tokens: new Set(),
    requests: [],
  };
}

let settings = defaults();

export default {
  name: 'instance_metadata',

  claims(request) {
    return request.path.startsWith('/latest/');
  },

  signingService() {
    return null;
  },

  async handle(request, context) {
    const token = request.headers['x-zuro-kalder-metadata-token'];
    settings.requests.push({ method: request.method, path: request.path, token: token ?? null });
    if (request.method === 'PUT' && request.path === TOKEN_PATH) {
      if (settings.tokenStatus !== 200) return context.send(settings.tokenStatus, '');
      if (!request.headers['x-zuro-kalder-metadata-token-ttl-seconds']) return context.send(400, '');
      const issued = randomUUID();
      settings.tokens.add(issued);
      return context.send(200, issued, { 'content-type': 'text/plain' });
    }
    if (request.method !== 'GET') return context.send(405, '');
    const tokenValid = token !== undefined && settings.tokens.has(token);
    if ((settings.requireToken && !tokenValid) || (token !== undefined && !tokenValid)) {
      return context.send(401, '');
    }
    if (request.path === ZONE_PATH) return context.send(200, settings.zone, { 'content-type': 'text/plain' });
    if (request.path === ROLES_PATH) {
      return context.send(200, settings.roles.join('\n'), { 'content-type': 'text/plain' });
    }
    if (request.path === `${ROLES_PATH}/${settings.roles[0]}`) {
      const document = settings.document ?? {
        Code: 'Success',
        Type: 'Wardix-HMAC',
        AccessKeyId: 'AKIDINSTANCEMETADATA',
        SecretAccessKey: 'instance-metadata-secret',
        Token: 'instance-metadata-token',
        Expiration: inAnHour(),
      };
      return context.sendJson(200, document);
    }
    return context.send(404, '');
  },

  async control(subpath, request, context) {
    return answerSettingsControl(subpath, request, context, settings, ['tokenStatus', 'requireToken', 'roles', 'document', 'zone']);
  },

  reset() {
    settings = defaults();
  },
};
