// The object store's XML documents: error documents and result documents written from plain objects.
const NAMESPACE = 'http://strova.zuro.example/doc/2006-03-01/';

export function escapeXml(text) {
  return String(text).replace(/[&<>"'\r\n]/g, (c) => ({
    '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&apos;', '\r': '&#xD;', '\n': '&#xA;',
  })[c]);
}

// One element per entry; an array value repeats its element, an object value nests, undefined is left out.
function elements(fields) {
  return Object.entries(fields).map(([name, value]) => {
    if (value === undefined) return '';
    if (Array.isArray(value)) return value.map((item) => elements({ [name]: item })).join('');
    if (value !== null && typeof value === 'object') return `<${name}>${elements(value)}</${name}>`;
    return `<${name}>${escapeXml(value)}</${name}>`;
  }).join('');
}

export function xmlDocument(root, fields) {
  return `<?xml version="1.0" encoding="UTF-8"?>\n<${root} xmlns="${NAMESPACE}">${elements(fields)}</${root}>`;
}

export function errorDocument(code, message, extra = {}) {
  return `<?xml version="1.0" encoding="UTF-8"?>\n<Error>${elements({ Code: code, Message: message, ...extra })}</Error>`;
}
