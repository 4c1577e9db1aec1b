// A container credentials agent: GET /container-credentials/<anything> answers a credentials document
// when the "authorization" header carries the configured token (no header needed when none is set).
// Unsigned.
//
// Control: POST /__control/container_credentials/configure with any of
//   {"token": "...", "status": 200, "document": {...}}
//   GET /__control/container_credentials/requests   what arrived: [{path, authorization}]
import { answerSettingsControl, inAnHour } from '../credential_endpoint.mjs';

const PREFIX = '/container-credentials';

function defaults() {
  return { token: '', status: 200, document: null, requests: [] };
}

let settings = defaults();

export default {
  name: 'container_credentials',

  claims(request) {
    return request.path === PREFIX || request.path.startsWith(`${PREFIX}/`);
  },

  signingService() {
    return null;
  },

  async handle(request, context) {
    const authorization = request.headers.authorization;
    settings.requests.push({ path: request.path, authorization: authorization ?? null });
    if (request.method !== 'GET') return context.send(405, '');
    if (settings.token && authorization !== settings.token) {
      return context.sendJson(401, { code: 'AccessDenied', message: 'missing or wrong authorization token' });
    }
    if (settings.status !== 200) return context.send(settings.status, '');
    return context.sendJson(200, settings.document ?? {
      AccessKeyId: 'AKIDCONTAINERAGENT',
      SecretAccessKey: 'container-secret',
      Token: 'container-token',
      AccountId: '123456789012',
      Expiration: inAnHour(),
    });
  },

  async control(subpath, request, context) {
    return answerSettingsControl(subpath, request, context, settings, ['token', 'status', 'document']);
  },

  reset() {
    settings = defaults();
  },
};
