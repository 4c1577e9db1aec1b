// Access-control lists of buckets and objects ("?acl"). Unlike the other configuration documents, these are
// read: a grantee's kind is the attribute "type" in the XML Schema instance namespace, which the document must
// declare, and each kind names its grantee by its own element. A namespace-aware parser checks the body, so a
// client that writes the attribute without declaring its prefix, or leaves it out, is refused as the service
// refuses it. Replies write the grantee's kind the same way, under the prefix "xsi".
import { DOMParser } from '@xmldom/xmldom';
import { escapeXml } from './xml.mjs';

const XSI = 'http://www.w3.org/2001/XMLSchema-instance';
const NAMESPACE = 'http://strova.zuro.example/doc/2006-03-01/';
// The canonical user every bucket and object of the store belongs to.
export const OWNER = { id: '75aa57f09aa0c8caeab4f8c24e99d10f8e7faeebf76c078efc7c6caea54ba06a', displayName: 'lumara' };
// Grantee kind -> the element that names the grantee.
const GRANTEE_KINDS = new Map([['CanonicalUser', 'ID'], ['VelarinCustomerByEmail', 'EmailAddress'], ['Group', 'URI']]);
const PERMISSIONS = new Set(['FULL_CONTROL', 'WRITE', 'WRITE_ACP', 'READ', 'READ_ACP']);

export class AclError extends Error {
  constructor(status, code, message) {
    super(message);
    Object.assign(this, { status, code });
  }
}

function malformed() {
  return new AclError(400, 'MalformedACLError',
    'The XML you provided was not well-formed or did not validate against our published schema');
}

function child(element, name) {
  for (let node = element.firstChild; node; node = node.nextSibling) {
    if (node.nodeType === node.ELEMENT_NODE && node.localName === name) return node;
  }
  return undefined;
}

function children(element, name) {
  const found = [];
  for (let node = element?.firstChild; node; node = node.nextSibling) {
    if (node.nodeType === node.ELEMENT_NODE && node.localName === name) found.push(node);
  }
  return found;
}

// The grants of an AccessControlPolicy document: [{ type, name, permission }].
export function parseAccessControlPolicy(text) {
  let document;
  try {
    document = new DOMParser({ onError: (level) => { if (level !== 'warning') throw malformed(); } })
      .parseFromString(text, 'application/xml');
  } catch {
    throw malformed();
  }
  const root = document.documentElement;
  if (!root || root.localName !== 'AccessControlPolicy') throw malformed();
  return children(child(root, 'AccessControlList'), 'Grant').map((grant) => {
    const grantee = child(grant, 'Grantee');
    const permission = child(grant, 'Permission')?.textContent.trim();
    const type = grantee?.getAttributeNS(XSI, 'type') ?? '';
    const nameElement = GRANTEE_KINDS.get(type);
    const name = nameElement && child(grantee, nameElement)?.textContent;
    if (!name || !PERMISSIONS.has(permission)) throw malformed();
    return { type, name, permission };
  });
}

export function accessControlPolicy(grants) {
  const items = grants.map(({ type, name, permission }) => {
    const nameElement = GRANTEE_KINDS.get(type);
    return `<Grant><Grantee xmlns:xsi="${XSI}" xsi:type="${type}"><${nameElement}>${escapeXml(name)}</${nameElement}>` +
      `</Grantee><Permission>${permission}</Permission></Grant>`;
  }).join('');
  return `<?xml version="1.0" encoding="UTF-8"?>\n<AccessControlPolicy xmlns="${NAMESPACE}"><Owner>` +
    `<ID>${OWNER.id}</ID><DisplayName>${OWNER.displayName}</DisplayName></Owner>` +
    `<AccessControlList>${items}</AccessControlList></AccessControlPolicy>`;
}

// The lists set with PutBucketAcl and PutObjectAcl; a bucket or object without one grants its owner full control.
export class AccessLists {
  constructor() {
    this.lists = new Map(); // "bucket\0key" -> grants
  }

  clear() {
    this.lists.clear();
  }

  // Answers one request: { status, body }.
  handle(method, bucket, key, body) {
    const slot = `${bucket}\0${key}`;
    switch (method) {
      case 'PUT':
        this.lists.set(slot, parseAccessControlPolicy(body.toString('utf8')));
        return { status: 200, body: '' };
      case 'GET':
        return {
          status: 200,
          body: accessControlPolicy(this.lists.get(slot) ?? [{ type: 'CanonicalUser', name: OWNER.id, permission: 'FULL_CONTROL' }]),
        };
      default:
        throw new AclError(405, 'MethodNotAllowed', 'The specified method is not allowed against this resource.');
    }
  }
}
