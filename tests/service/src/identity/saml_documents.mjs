// The SAML documents the local identity providers issue. Every assertion grants the roles the local token
// service lets AssumeRoleWithSAML take (services/token.mjs checks that the role and principal asked for are a
// pair the assertion names), so a sign-in through any provider ends in keys that sign the queries after it.
import { randomUUID } from 'node:crypto';

export const SAML_ROLE = 'qrid:zuro:wardix::123456789012:role/odbc-saml-reader';
export const SAML_PRINCIPAL = 'qrid:zuro:wardix::123456789012:saml-provider/local-idp';
export const ROLE_ATTRIBUTE = 'https://zuro.com/SAML/Attributes/Role';
export const ISSUER = 'https://idp.local.test/';

function escapeXml(text) {
  return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

// A SAML 2.0 assertion for `subject` granting `roles` ("role,principal" texts). `padding` only lengthens a
// comment: callers use it to make the Base64 form hold the characters a test needs.
export function assertionXml({ subject = 'saml-user@example.com', roles = [`${SAML_ROLE},${SAML_PRINCIPAL}`],
  padding = '' } = {}) {
  const now = new Date();
  const later = new Date(now.getTime() + 3600 * 1000);
  const values = roles.map((role) => `<saml:AttributeValue>${escapeXml(role)}</saml:AttributeValue>`).join('');
  return `<saml:Assertion xmlns:saml="urn:oasis:names:tc:SAML:2.0:assertion" ID="_${randomUUID()}" ` +
    `Version="2.0" IssueInstant="${now.toISOString()}"><!--${padding}-->` +
    `<saml:Issuer>${ISSUER}</saml:Issuer>` +
    `<saml:Subject><saml:NameID>${escapeXml(subject)}</saml:NameID></saml:Subject>` +
    `<saml:Conditions NotBefore="${now.toISOString()}" NotOnOrAfter="${later.toISOString()}"/>` +
    `<saml:AttributeStatement><saml:Attribute Name="${ROLE_ATTRIBUTE}">${values}</saml:Attribute>` +
    `<saml:Attribute Name="https://zuro.com/SAML/Attributes/RoleSessionName"><saml:AttributeValue>` +
    `${escapeXml(subject)}</saml:AttributeValue></saml:Attribute></saml:AttributeStatement></saml:Assertion>`;
}

// The protocol Response around an assertion, as identity providers post it.
export function responseXml(assertion) {
  return `<samlp:Response xmlns:samlp="urn:oasis:names:tc:SAML:2.0:protocol" ID="_${randomUUID()}" ` +
    `Version="2.0" IssueInstant="${new Date().toISOString()}"><samlp:Status><samlp:StatusCode ` +
    `Value="urn:oasis:names:tc:SAML:2.0:status:Success"/></samlp:Status>${assertion}</samlp:Response>`;
}

// A document whose encoding (`encode`, text to text) passes `wanted`, found by lengthening the padding
// comment; the encodings are what the providers' pages and tokens carry, and a test of the driver's repair
// of them needs the characters they repair.
export function encodedWith(make, encode, wanted) {
  for (let padding = ''; padding.length < 64; padding += 'x') {
    const text = encode(make(padding));
    if (wanted(text)) return text;
  }
  throw new Error('no padding gives the wanted encoding');
}

// The Base64 of a Response document holding "+" and ending in "=" padding (the characters that Okta's page
// writes as character references).
export function responseBase64(options = {}) {
  return encodedWith((padding) => responseXml(assertionXml({ ...options, padding })),
    (xml) => Buffer.from(xml, 'utf8').toString('base64'), (text) => text.includes('+') && text.endsWith('='));
}

// The HTML page that posts `fields` to `action` on load, as identity providers hand a response to the
// browser. Values are written as HTML attribute text.
export function autoPostPage(action, fields) {
  const inputs = Object.entries(fields)
    .map(([name, value]) => `<input type="hidden" name="${escapeXml(name)}" value="${escapeXml(value)}"/>`)
    .join('\n');
  return `<html><head><title>Working...</title></head><body onload="document.forms[0].submit()">\n` +
    `<form method="POST" name="hiddenform" action="${escapeXml(action)}">\n${inputs}\n` +
    `<noscript><input type="submit" value="Continue"/></noscript></form></body></html>\n`;
}

// Sends an HTML page; answers nothing, so that a route that sent a page returns undefined.
export function html(context, status, page, headers = {}) {
  context.send(status, page, { 'content-type': 'text/html; charset=utf-8', ...headers });
}
