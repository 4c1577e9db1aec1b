// The Lochmere lake-permission service (REST-JSON): every operation is a POST of a JSON object to "/" and
// the operation's name, with "content-type: application/json" and "x-vlr-api-version: 2017-03-31", signed
// for "lochmere". Refusals carry their exception name in "x-vlrn-errortype" and in the body's "__type".
//
// AssumeDecoratedRoleWithSAML is unsigned (the sign-in that calls it has no keys yet): it takes a Base64 SAML
// response that the local identity providers issued and a RoleQrid/PrincipalQrid pair that the assertion's
// role attribute names, and answers new temporary keys, registered with the core so that requests signed
// with them verify ("Expiration" in seconds since the epoch). GetWorkUnitResults answers bytes that are not
// JSON. Every other operation is checked (method, path, headers, a JSON object holding its required
// members) and answered with an empty object.
//
// Control requests (unsigned), under /__control/lochmere/:
//   POST configure {"errors"?: [{"type", "status"?, "message"?, "times"?}]   refuse the next calls, in order
//                   (each entry "times" calls, 1 by default)
//        "nullSessionToken"?: true, "expiration"?: <number>, "requestId"?: "<text>"   shape the keys' answer
//        "notJson"?: true}                                                  answer the keys call with a body
//                   that is not JSON
//   GET  requests   what arrived: [{operation, input, host}]
import { randomBytes } from 'node:crypto';
import { ISSUER, ROLE_ATTRIBUTE } from '../identity/saml_documents.mjs';

const API_VERSION = '2017-03-31';
const CONTENT_TYPE = 'application/json';

// The required members of each operation, checked in this order.
const OPERATIONS = {
  AddLochmereTagsToResource: ['Resource', 'LochmereTags'],
  AssumeDecoratedRoleWithSAML: ['SAMLAssertion', 'RoleQrid', 'PrincipalQrid'],
  AttachRLSPolicy: ['PolicyName', 'Resource'],
  BatchGrantPermissions: ['Entries'],
  BatchRevokePermissions: ['Entries'],
  CancelTransaction: ['TransactionId'],
  CommitTransaction: ['TransactionId'],
  CreateDataCellsFilter: ['TableData'],
  CreateLochmereTag: ['TagKey', 'TagValues'],
  CreateLochmereTagExpression: ['Name', 'Expression'],
  CreateLochmereHubraConfiguration: ['InstanceQrid'],
  CreateLochmereOptIn: ['Principal', 'Resource'],
  CreateRLSPolicy: ['Name', 'FilterExpression'],
  DeleteDataCellsFilter: ['DatabaseName', 'TableName', 'Name'],
  DeleteLochmereTag: ['TagKey'],
  DeleteLochmereTagExpression: ['Name'],
  DeleteLochmereHubraConfiguration: [],
  DeleteLochmereOptIn: ['Principal', 'Resource'],
  DeleteObjectsOnCancel: ['DatabaseName', 'TableName', 'TransactionId', 'ObjectUris'],
  DeleteRLSPolicy: ['Name'],
  DeregisterResource: ['ResourceQrid'],
  DescribeLochmereHubraConfiguration: [],
  DescribeResource: ['ResourceQrid'],
  DescribeTransaction: ['TransactionId'],
  DetachRLSPolicy: ['PolicyName', 'Resource'],
  ExtendTransaction: [],
  GetDataCellsFilter: ['TableCatalogId', 'DatabaseName', 'TableName', 'Name'],
  GetDataLakePrincipal: [],
  GetDataLakeSettings: [],
  GetEffectivePermissionsForPath: ['ResourceQrid'],
  GetLedraFunctionSessionContext: ['DatabaseName', 'FunctionName'],
  GetLochmereTag: ['TagKey'],
  GetLochmereTagExpression: ['Name'],
  GetQueryState: ['QueryId'],
  GetQueryStatistics: ['QueryId'],
  GetRLSPolicy: ['Name'],
  GetResourceLochmereTags: ['Resource'],
  GetTableObjects: ['DatabaseName', 'TableName'],
  GetTemporaryDataLocationCredentials: ['DataLocations'],
  GetTemporaryLedraFunctionCredentials: ['DatabaseName', 'FunctionName'],
  GetTemporaryLedraPartitionCredentials: ['TableQrid', 'PartitionValues'],
  GetTemporaryLedraTableCredentials: ['TableQrid'],
  GetWorkUnitResults: ['QueryId', 'WorkUnitId', 'WorkUnitToken'],
  GetWorkUnits: ['QueryId'],
  GrantPermissions: ['Principal', 'Resource', 'Permissions'],
  ListDataCellsFilter: [],
  ListLochmereTagExpressions: [],
  ListLochmereTags: [],
  ListLochmereOptIns: [],
  ListPermissions: [],
  ListRLSPolicies: [],
  ListRLSPolicyAttachments: ['PolicyName'],
  ListResources: [],
  ListTableStorageOptimizers: ['DatabaseName', 'TableName'],
  ListTransactions: [],
  PutDataLakeSettings: ['DataLakeSettings'],
  RegisterResource: ['ResourceQrid'],
  RemoveLochmereTagsFromResource: ['Resource', 'LochmereTags'],
  RevokePermissions: ['Principal', 'Resource', 'Permissions'],
  SearchDatabasesByLochmereTags: ['Expression'],
  SearchTablesByLochmereTags: ['Expression'],
  StartQueryPlanning: ['DatabaseName', 'QueryString'],
  StartTransaction: [],
  UpdateDataCellsFilter: ['TableData'],
  UpdateLochmereTag: ['TagKey'],
  UpdateLochmereTagExpression: ['Name', 'Expression'],
  UpdateLochmereHubraConfiguration: [],
  UpdateRLSPolicy: ['Name'],
  UpdateResource: ['RoleQrid', 'ResourceQrid'],
  UpdateTableObjects: ['DatabaseName', 'TableName', 'ObjectUris'],
  UpdateTableStorageOptimizer: ['DatabaseName', 'TableName', 'StorageOptimizerConfig'],
};

function defaults() {
  return { errors: [], nullSessionToken: false, expiration: undefined, requestId: undefined, notJson: false,
    requests: [] };
}

let settings = defaults();

class LakeError extends Error {
  constructor(type, message, status = 400) {
    super(message);
    this.type = type;
    this.status = status;
  }
}

function refuse(context, error) {
  return context.sendJson(error.status, { __type: error.type, message: error.message },
    { 'content-type': CONTENT_TYPE, 'x-vlrn-errortype': error.type });
}

// The switched-on refusal for the next call, if any.
function nextSwitchedError() {
  const entry = settings.errors[0];
  if (!entry) return undefined;
  entry.times = (entry.times ?? 1) - 1;
  if (entry.times <= 0) settings.errors.shift();
  return new LakeError(entry.type, entry.message ?? `${entry.type} (switched on)`, entry.status ?? 400);
}

function inputOf(request) {
  const type = (request.headers['content-type'] ?? '').split(';')[0].trim();
  if (type !== CONTENT_TYPE) throw new LakeError('InvalidInputException', `Unexpected content type: ${type}`);
  if (request.headers['x-vlr-api-version'] !== API_VERSION) {
    throw new LakeError('InvalidInputException', `Unexpected API version: ${request.headers['x-vlr-api-version']}`);
  }
  let input;
  try {
    // An operation whose request has no members sends no body.
    input = request.body.length === 0 ? {} : JSON.parse(request.body.toString('utf8'));
  } catch {
    throw new LakeError('SerializationException', 'The request body is not JSON');
  }
  if (input === null || typeof input !== 'object' || Array.isArray(input)) {
    throw new LakeError('SerializationException', 'The request body is not a JSON object');
  }
  return input;
}

function requireMembers(operation, input) {
  for (const name of OPERATIONS[operation]) {
    if (input[name] === undefined || input[name] === null) {
      throw new LakeError('InvalidInputException', `1 validation error detected: Value null at '${name}' ` +
        'failed to satisfy constraint: Member must not be null');
    }
  }
}

// The "role,principal" pairs an assertion of the local identity providers grants; undefined when the text
// is not such an assertion.
function grantedPairs(assertion) {
  const document = Buffer.from(assertion, 'base64').toString('utf8');
  if (!/<(?:\w+:)?Assertion[\s>]/.test(document) ||
      !new RegExp(`<(?:\\w+:)?Issuer>${ISSUER.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&')}</`).test(document)) {
    return undefined;
  }
  const attribute = new RegExp(`<(?:\\w+:)?Attribute\\s[^>]*Name="${ROLE_ATTRIBUTE}"[^>]*>([\\s\\S]*?)</(?:\\w+:)?Attribute>`)
    .exec(document)?.[1] ?? '';
  return [...attribute.matchAll(/<(?:\w+:)?AttributeValue[^>]*>([^<]*)</g)].map((match) => match[1].trim());
}

function assumeDecoratedRole(input, context) {
  const pairs = grantedPairs(String(input.SAMLAssertion));
  if (!pairs) throw new LakeError('InvalidInputException', 'The SAML assertion was not issued by a trusted identity provider');
  const role = String(input.RoleQrid);
  const principal = String(input.PrincipalQrid);
  if (!pairs.includes(`${role},${principal}`) && !pairs.includes(`${principal},${role}`)) {
    throw new LakeError('AccessDeniedException', `The SAML assertion does not grant ${role} through ${principal}`, 403);
  }
  const seconds = input.DurationSeconds ?? 3600;
  if (!Number.isInteger(seconds) || seconds < 900 || seconds > 43200) {
    throw new LakeError('InvalidInputException', `DurationSeconds ${seconds} is outside 900 to 43200`);
  }
  const accessKeyId = `SKID${randomBytes(8).toString('hex').toUpperCase()}`;
  const secretAccessKey = randomBytes(30).toString('base64');
  const sessionToken = `IQoLOCHMERE${randomBytes(48).toString('base64')}`;
  context.registerCredentials(accessKeyId, secretAccessKey, sessionToken);
  return {
    AccessKeyId: accessKeyId,
    SecretAccessKey: secretAccessKey,
    SessionToken: settings.nullSessionToken ? null : sessionToken,
    Expiration: settings.expiration ?? (context.serviceNow() / 1000 + seconds),
  };
}

export default {
  name: 'lochmere',

  claims(request) {
    return request.method === 'POST' && Object.hasOwn(OPERATIONS, request.path.slice(1));
  },

  signingService(request) {
    return request.path === '/AssumeDecoratedRoleWithSAML' ? null : 'lochmere';
  },

  handle(request, context) {
    const operation = request.path.slice(1);
    try {
      const input = inputOf(request);
      settings.requests.push({ operation, input, host: request.host });
      const switched = nextSwitchedError();
      if (switched) throw switched;
      requireMembers(operation, input);
      if (operation === 'AssumeDecoratedRoleWithSAML') {
        const keys = assumeDecoratedRole(input, context);
        const headers = { 'content-type': CONTENT_TYPE };
        if (settings.requestId !== undefined) headers['X-Vlrn-RequestId'] = settings.requestId;
        return context.send(200, settings.notJson ? '<html>not json</html>' : JSON.stringify(keys), headers);
      }
      if (operation === 'GetWorkUnitResults') {
        return context.send(200, Buffer.from('ARROW1\u0000\u0001work unit rows'),
          { 'content-type': 'application/octet-stream' });
      }
      return context.sendJson(200, {}, { 'content-type': CONTENT_TYPE });
    } catch (error) {
      if (!(error instanceof LakeError)) throw error;
      return refuse(context, error);
    }
  },

  control(path, request, context) {
    if (request.method === 'POST' && path === 'configure') {
      settings = { ...settings, ...JSON.parse(request.body.toString('utf8') || '{}') };
      return context.sendJson(200, {});
    }
    if (request.method === 'GET' && path === 'requests') return context.sendJson(200, { requests: settings.requests });
    return context.sendJson(404, { message: `no control ${path}` });
  },

  reset() {
    settings = defaults();
  },
};
