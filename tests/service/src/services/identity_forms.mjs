// Identity providers that sign in through HTML forms (unsigned, HTTPS):
//   ADFS-like, idp_host 127.0.0.1 and idp_port <port>:
//     GET  /adfs/ls/IdpInitiatedSignOn.aspx?loginToRp=<rp>   the login form (action relative, naming the
//          request id) and a session cookie "MSISSamlRequest"
//     POST <the form's action> "username=..&password=.."     with that cookie and a known user: a page whose
//          SAMLResponse input holds the response; otherwise the login form again (no SAMLResponse)
//   Ping-like:
//     GET  /idp/startSSO.ping?PartnerSpId=<id>   the login page: inputs pf.username, pf.pass, hidden
//          pf.adapterId "form1", and a cookie "PF"
//     POST /idp/startSSO.ping?PartnerSpId=<id>   with the cookie, pf.adapterId=form1 and a known user: the
//          SAMLResponse page; otherwise the login page again
//   SAML identity provider of a browser sign-in:
//     GET  /saml/login?acs=<callback URL>&RelayState=<state>  a page that posts SAMLResponse (Base64 broken
//          into lines by CR LF) and the RelayState to the callback
// Users are {"<name>": "<password>"}; the default user is "idp-user@example.com" with "idp pass&word+1".
//
// Control requests (unsigned), under /__control/identity_forms/:
//   POST configure {"users"?, "relayState"?: "<sent instead of the one asked for>",
//        "postRedirect"?: "<URL>"   the ADFS form post is answered 307 to this URL instead,
//        "partnerSpId"?: "<the only partner id known>"}
//   GET  requests  what arrived: [{method, path, query, cookie, form}] (form: the posted fields)
import { randomBytes } from 'node:crypto';
import { answerSettingsControl } from '../credential_endpoint.mjs';
import { autoPostPage, html, responseBase64 } from '../identity/saml_documents.mjs';

const ADFS_PATH = '/adfs/ls/IdpInitiatedSignOn.aspx';
const PING_PATH = '/idp/startSSO.ping';
const SAML_LOGIN_PATH = '/saml/login';
// Where a redirect of the ADFS post may lead; arrivals there are recorded like any other.
const MOVED_PATH = '/adfs/ls/moved';
const SP_ACS = 'https://signin.zuro.local/saml';

function defaults() {
  return {
    users: { 'idp-user@example.com': 'idp pass&word+1' },
    relayState: null,
    postRedirect: null,
    partnerSpId: 'urn:velarin:sp',
    requests: [],
    sessions: new Map(),
  };
}

let settings = defaults();

function cookies(request) {
  const jar = {};
  for (const part of (request.headers.cookie ?? '').split(';')) {
    const at = part.indexOf('=');
    if (at > 0) jar[part.slice(0, at).trim()] = part.slice(at + 1).trim();
  }
  return jar;
}

function formOf(request) {
  const type = (request.headers['content-type'] ?? '').split(';')[0].trim().toLowerCase();
  return type === 'application/x-www-form-urlencoded' ? new URLSearchParams(request.body.toString('utf8')) : null;
}

function newSession(kind, detail) {
  const id = randomBytes(12).toString('hex');
  settings.sessions.set(id, { kind, ...detail });
  return id;
}

function signedIn(user, password) {
  return user !== null && Object.hasOwn(settings.users, user) && settings.users[user] === password;
}

// The answer page of a good sign-in: the response posted on to the service provider.
function responsePage(context, subject) {
  return html(context, 200, autoPostPage(SP_ACS, { SAMLResponse: responseBase64({ subject }), RelayState: '' }));
}

function adfsLoginPage(context, requestId, cookie, error = '') {
  const headers = cookie ? { 'set-cookie': `MSISSamlRequest=${cookie}; path=/adfs; HttpOnly; Secure` } : {};
  return html(context, 200, `<html><body><div id="error">${error}</div>\n` +
    `<form method="post" id="loginForm" autocomplete="off" action="${ADFS_PATH}?client-request-id=${requestId}">\n` +
    '<input id="userNameInput" name="UserName" type="email" value="" autocomplete="off"/>\n' +
    '<input id="passwordInput" name="Password" type="password" autocomplete="off"/>\n' +
    '<input id="optionForms" type="hidden" name="AuthMethod" value="FormsAuthentication"/>\n' +
    '</form></body></html>\n', headers);
}

function adfs(request, context, record) {
  if (request.method === 'GET') {
    const relyingParty = request.query.get('loginToRp');
    record.relyingParty = relyingParty;
    const requestId = randomBytes(8).toString('hex');
    return adfsLoginPage(context, requestId, newSession('adfs', { relyingParty, requestId }));
  }
  const session = settings.sessions.get(cookies(request).MSISSamlRequest ?? '');
  const form = formOf(request);
  if (settings.postRedirect) return context.send(307, '', { location: settings.postRedirect });
  if (!session || session.kind !== 'adfs' || session.requestId !== request.query.get('client-request-id') || !form) {
    return adfsLoginPage(context, randomBytes(8).toString('hex'), null, 'Your session has ended.');
  }
  if (!signedIn(form.get('username'), form.get('password'))) {
    return adfsLoginPage(context, session.requestId, null, 'Incorrect user ID or password.');
  }
  return responsePage(context, form.get('username'));
}

function pingLoginPage(context, cookie) {
  const headers = cookie ? { 'set-cookie': `PF=${cookie}; Path=/; Secure; HttpOnly` } : {};
  return html(context, 200, '<html><body><form method="POST" action="/idp/resumeSAML20/idp/startSSO.ping">\n' +
    '<input type="text" name="pf.username" id="username" value=""/>\n' +
    '<input type="password" name="pf.pass" id="password" value=""/>\n' +
    '<input type="hidden" name="pf.adapterId" value="form1"/>\n' +
    '<input type="hidden" name="pf.ok" value=""/>\n' +
    '<input type="checkbox" name="Username"/>\n' +
    '</form></body></html>\n', headers);
}

function ping(request, context, record) {
  const partner = request.query.get('PartnerSpId');
  record.partnerSpId = partner;
  if (partner !== settings.partnerSpId) return html(context, 400, '<html><body>Unknown partner</body></html>');
  if (request.method === 'GET') return pingLoginPage(context, newSession('ping', { partner }));
  const session = settings.sessions.get(cookies(request).PF ?? '');
  const form = formOf(request);
  if (!session || session.kind !== 'ping' || !form || form.get('pf.adapterId') !== 'form1' ||
      !signedIn(form.get('pf.username'), form.get('pf.pass'))) {
    return pingLoginPage(context, null);
  }
  return responsePage(context, form.get('pf.username'));
}

function samlLogin(request, context, record) {
  const acs = request.query.get('acs') ?? '';
  record.relayState = request.query.get('RelayState');
  if (!/^http:\/\/(localhost|127\.0\.0\.1|\[::1\]):\d+\//.test(acs)) {
    return html(context, 400, '<html><body>The callback must be a loopback address</body></html>');
  }
  const lines = responseBase64({ subject: 'browser-user@example.com' }).match(/.{1,76}/g).join('\r\n');
  return html(context, 200, autoPostPage(acs, {
    SAMLResponse: lines,
    RelayState: settings.relayState ?? request.query.get('RelayState') ?? '',
  }));
}

const ROUTES = { [ADFS_PATH]: adfs, [PING_PATH]: ping, [SAML_LOGIN_PATH]: samlLogin,
  [MOVED_PATH]: (request, context) => html(context, 200, '<html><body>moved</body></html>') };

export default {
  name: 'identity_forms',

  claims(request) {
    return Object.hasOwn(ROUTES, request.path);
  },

  signingService() {
    return null;
  },

  async handle(request, context) {
    const form = formOf(request);
    const record = { method: request.method, path: request.path, query: Object.fromEntries(request.query),
      cookie: request.headers.cookie ?? null, form: form ? Object.fromEntries(form) : null };
    settings.requests.push(record);
    if (!['GET', 'POST'].includes(request.method) || (request.path === SAML_LOGIN_PATH && request.method !== 'GET')) {
      return context.send(405, '');
    }
    return ROUTES[request.path](request, context, record);
  },

  async control(subpath, request, context) {
    return answerSettingsControl(subpath, request, context, settings,
      ['users', 'relayState', 'postRedirect', 'partnerSpId']);
  },

  reset() {
    settings = defaults();
  },
};
