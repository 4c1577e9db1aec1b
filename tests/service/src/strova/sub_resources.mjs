// Configuration documents of buckets and objects (tags, lifecycle rules, analytics
// configurations, the bucket policy as JSON, ...), each addressed by a query marker such as "?tagging" or "?analytics&id=x". The store
// keeps the document a PUT (or a POST that creates one) sent and gives it back on GET until a DELETE removes
// it; it reads nothing inside. Identifier-keyed kinds list their documents when a GET names no identifier.

// Marker -> the error code of a missing document, and the root element of a listing for keyed kinds.
const KINDS = new Map([
  ['abac', { missing: 'NoSuchAbacConfiguration' }],
  ['accelerate', { missing: 'NoSuchAccelerateConfiguration' }],
  ['cors', { missing: 'NoSuchCORSConfiguration' }],
  ['encryption', { missing: 'ServerSideEncryptionConfigurationNotFoundError' }],
  ['legal-hold', { missing: 'NoSuchObjectLockConfiguration' }],
  ['lifecycle', { missing: 'NoSuchLifecycleConfiguration' }],
  ['logging', { missing: 'NoSuchLoggingConfiguration' }],
  ['metadataConfiguration', { missing: 'MetadataConfigurationNotFound' }],
  ['metadataTable', { missing: 'MetadataTableConfigurationNotFound' }],
  ['notification', { missing: 'NoSuchNotificationConfiguration' }],
  ['object-lock', { missing: 'ObjectLockConfigurationNotFoundError' }],
  ['ownershipControls', { missing: 'OwnershipControlsNotFoundError' }],
  ['policy', { missing: 'NoSuchBucketPolicy', json: true }],
  ['publicAccessBlock', { missing: 'NoSuchPublicAccessBlockConfiguration' }],
  ['replication', { missing: 'ReplicationConfigurationNotFoundError' }],
  ['requestPayment', { missing: 'NoSuchRequestPaymentConfiguration' }],
  ['retention', { missing: 'NoSuchObjectLockConfiguration' }],
  ['tagging', { missing: 'NoSuchTagSet' }],
  ['versioning', { missing: 'NoSuchVersioningConfiguration' }],
  ['website', { missing: 'NoSuchWebsiteConfiguration' }],
  ['analytics', { missing: 'NoSuchConfiguration', listing: 'ListBucketAnalyticsConfigurationResult' }],
  ['intelligent-tiering', { missing: 'NoSuchConfiguration', listing: 'ListBucketIntelligentTieringConfigurationsOutput' }],
  ['inventory', { missing: 'NoSuchConfiguration', listing: 'ListInventoryConfigurationsResult' }],
  ['metrics', { missing: 'NoSuchConfiguration', listing: 'ListMetricsConfigurationsResult' }],
]);

// The sub-resource a request's query names, or undefined. Access lists ("acl") are read, not kept whole:
// see acl.mjs.
export function subResourceOf(query) {
  for (const name of query.keys()) if (name === 'acl' || KINDS.has(name)) return name;
  return undefined;
}

export class SubResourceError extends Error {
  constructor(status, code, message) {
    super(message);
    Object.assign(this, { status, code });
  }
}

export class SubResources {
  constructor() {
    this.documents = new Map(); // "bucket\0key\0kind" -> Map(id -> document text)
  }

  clear() {
    this.documents.clear();
  }

  // Answers one request: { status, body } with the document or the listing as the body.
  handle(method, bucket, key, kind, query, body) {
    const slot = `${bucket}\0${key}\0${kind}`;
    const id = query.get('id') ?? '';
    const { missing, listing, json } = KINDS.get(kind);
    if (listing && method !== 'GET' && id === '') {
      throw new SubResourceError(400, 'InvalidArgument', 'The configuration id is required.');
    }
    switch (method) {
      case 'PUT':
      case 'POST': {
        const text = body.toString('utf8');
        if (!text.startsWith(json ? '{' : '<')) throw new SubResourceError(400, 'MalformedXML', 'The XML you provided was not well-formed.');
        if (!this.documents.has(slot)) this.documents.set(slot, new Map());
        this.documents.get(slot).set(id, text);
        return { status: 200, body: '' };
      }
      case 'GET': {
        const held = this.documents.get(slot);
        if (listing && id === '') {
          const items = held ? [...held.values()].join('') : '';
          return { status: 200, body: `<${listing}>${items}<IsTruncated>false</IsTruncated></${listing}>` };
        }
        const document = held?.get(id);
        if (document === undefined) throw new SubResourceError(404, missing, `The ${kind} configuration does not exist.`);
        return { status: 200, body: document };
      }
      case 'DELETE':
        this.documents.get(slot)?.delete(id);
        return { status: 204, body: '' };
      default:
        throw new SubResourceError(405, 'MethodNotAllowed', 'The specified method is not allowed against this resource.');
    }
  }
}
