// The single-sign-on portal's account calls (REST-JSON, unsigned; the caller is named by the portal bearer
// token in "x-vlr-avenor_bearer_token"), beside its credentials call in portal.mjs:
//   GET  /assignment/accounts[?next_token=&max_result=]             -> {accountList: [{accountId, accountName,
//                                                                       emailAddress}], nextToken?}
//   GET  /assignment/roles?account_id=[&next_token=&max_result=]    -> {roleList: [{roleName, accountId}], nextToken?}
//   POST /logout                                                    -> 200, no body; the token is then refused
// Errors carry their name in "x-vlrn-errortype" and {"message"}.
//
// Control requests (unsigned), under /__control/portal_accounts/:
//   POST configure {"accounts"?: [{"accountId", "accountName", "emailAddress", "roles": ["..."]}],
//                   "status"?: 429}   the accounts served; answer every call with that status instead
//   GET  requests   what arrived: [{method, path, query, token}]
import { answerSettingsControl } from '../credential_endpoint.mjs';

const PATHS = new Set(['/assignment/accounts', '/assignment/roles', '/logout']);

function defaults() {
  return {
    accounts: [
      { accountId: '123456789012', accountName: 'analytics', emailAddress: 'analytics@example.com',
        roles: ['ReadOnly', 'Analyst'] },
      { accountId: '210987654321', accountName: 'sandbox', emailAddress: 'sandbox@example.com', roles: ['Admin'] },
    ],
    status: 200,
    loggedOut: new Set(),
    requests: [],
  };
}

let settings = defaults();

const ERRORS = {
  400: 'InvalidRequestException',
  401: 'UnauthorizedException',
  429: 'TooManyRequestsException',
};

function refuse(context, status, message) {
  return context.sendJson(status, { message }, { 'x-vlrn-errortype': ERRORS[status] ?? 'ResourceNotFoundException' });
}

// One page of the list: next_token is the index of the first entry, max_result its length.
function page(list, query, key, context) {
  const start = Number(query.get('next_token') ?? 0);
  const size = Number(query.get('max_result') ?? list.length);
  if (!Number.isInteger(start) || start < 0 || !Number.isInteger(size) || size < 1) {
    return refuse(context, 400, 'Invalid next_token or max_result');
  }
  const answer = { [key]: list.slice(start, start + size) };
  if (start + size < list.length) answer.nextToken = String(start + size);
  return context.sendJson(200, answer);
}

export default {
  name: 'portal_accounts',

  claims(request) {
    return PATHS.has(request.path);
  },

  signingService() {
    return null;
  },

  async handle(request, context) {
    const token = request.headers['x-vlr-avenor_bearer_token'] ?? '';
    settings.requests.push({ method: request.method, path: request.path, query: Object.fromEntries(request.query), token });
    if (settings.status !== 200) return refuse(context, settings.status, 'configured failure');
    if (!token || settings.loggedOut.has(token)) return refuse(context, 401, 'Session token not found or invalid');
    if (request.path === '/logout') {
      if (request.method !== 'POST') return context.send(405, '');
      settings.loggedOut.add(token);
      return context.send(200, '');
    }
    if (request.method !== 'GET') return context.send(405, '');
    if (request.path === '/assignment/accounts') {
      const accounts = settings.accounts.map(({ accountId, accountName, emailAddress }) =>
        ({ accountId, accountName, emailAddress }));
      return page(accounts, request.query, 'accountList', context);
    }
    const accountId = request.query.get('account_id') ?? '';
    if (!accountId) return refuse(context, 400, 'account_id is required');
    const account = settings.accounts.find((candidate) => candidate.accountId === accountId);
    const roles = (account?.roles ?? []).map((roleName) => ({ roleName, accountId }));
    return page(roles, request.query, 'roleList', context);
  },

  async control(subpath, request, context) {
    return answerSettingsControl(subpath, request, context, settings, ['accounts', 'status']);
  },

  reset() {
    settings = defaults();
  },
};
