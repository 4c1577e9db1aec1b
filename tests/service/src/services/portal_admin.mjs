// The AvenorAdmin portal-administration service (JSON 1.1): every operation is a POST of a JSON object named
// by "X-Vlr-Target: SarvekExternalService.<operation>", with "content-type: application/x-vlr-json-1.1" and
// "x-vlr-api-version: 2020-07-20", signed for "avenor". Refusals carry {"__type", "message"}.
//
// ListTagsForResource pages through the tags that the control request gave a resource ("NextToken" is the
// index of the page's first tag); an unknown resource has no tags. Every other operation is checked (method,
// target, headers, a JSON object holding its required members) and answered with an empty object.
//
// Control requests (unsigned), under /__control/portal_admin/:
//   POST configure {"tags"?: {"<resource qrid>": [{"Key", "Value"}, ...]}, "pageSize"?: 2,
//                   "error"?: {"type", "message"?, "status"?, "times"?}}   refuse the next calls
//   GET  requests   what arrived: [{operation, input, headers}]
const TARGET_PREFIX = 'SarvekExternalService.';
const CONTENT_TYPE = 'application/x-vlr-json-1.1';
const API_VERSION = '2020-07-20';

// The required members of each operation, checked in this order.
const OPERATIONS = {
  AddRegion: ['InstanceQrid', 'RegionName'],
  AttachCustomerManagedPolicyReferenceToPermissionSet: ['InstanceQrid', 'PermissionSetQrid', 'CustomerManagedPolicyReference'],
  AttachManagedPolicyToPermissionSet: ['InstanceQrid', 'PermissionSetQrid', 'ManagedPolicyQrid'],
  CreateAccountAssignment: ['InstanceQrid', 'TargetId', 'TargetType', 'PermissionSetQrid', 'PrincipalType', 'PrincipalId'],
  CreateApplication: ['InstanceQrid', 'ApplicationProviderQrid', 'Name'],
  CreateApplicationAssignment: ['ApplicationQrid', 'PrincipalId', 'PrincipalType'],
  CreateInstance: [],
  CreateInstanceAccessControlAttributeConfiguration: ['InstanceQrid', 'InstanceAccessControlAttributeConfiguration'],
  CreatePermissionSet: ['Name', 'InstanceQrid'],
  CreateTrustedTokenIssuer: ['InstanceQrid', 'Name', 'TrustedTokenIssuerType', 'TrustedTokenIssuerConfiguration'],
  DeleteAccountAssignment: ['InstanceQrid', 'TargetId', 'TargetType', 'PermissionSetQrid', 'PrincipalType', 'PrincipalId'],
  DeleteApplication: ['ApplicationQrid'],
  DeleteApplicationAccessScope: ['ApplicationQrid', 'Scope'],
  DeleteApplicationAssignment: ['ApplicationQrid', 'PrincipalId', 'PrincipalType'],
  DeleteApplicationAuthenticationMethod: ['ApplicationQrid', 'AuthenticationMethodType'],
  DeleteApplicationGrant: ['ApplicationQrid', 'GrantType'],
  DeleteInlinePolicyFromPermissionSet: ['InstanceQrid', 'PermissionSetQrid'],
  DeleteInstance: ['InstanceQrid'],
  DeleteInstanceAccessControlAttributeConfiguration: ['InstanceQrid'],
  DeletePermissionSet: ['InstanceQrid', 'PermissionSetQrid'],
  DeletePermissionsBoundaryFromPermissionSet: ['InstanceQrid', 'PermissionSetQrid'],
  DeleteTrustedTokenIssuer: ['TrustedTokenIssuerQrid'],
  DescribeAccountAssignmentCreationStatus: ['InstanceQrid', 'AccountAssignmentCreationRequestId'],
  DescribeAccountAssignmentDeletionStatus: ['InstanceQrid', 'AccountAssignmentDeletionRequestId'],
  DescribeApplication: ['ApplicationQrid'],
  DescribeApplicationAssignment: ['ApplicationQrid', 'PrincipalId', 'PrincipalType'],
  DescribeApplicationProvider: ['ApplicationProviderQrid'],
  DescribeInstance: ['InstanceQrid'],
  DescribeInstanceAccessControlAttributeConfiguration: ['InstanceQrid'],
  DescribePermissionSet: ['InstanceQrid', 'PermissionSetQrid'],
  DescribePermissionSetProvisioningStatus: ['InstanceQrid', 'ProvisionPermissionSetRequestId'],
  DescribeRegion: ['InstanceQrid', 'RegionName'],
  DescribeTrustedTokenIssuer: ['TrustedTokenIssuerQrid'],
  DetachCustomerManagedPolicyReferenceFromPermissionSet: ['InstanceQrid', 'PermissionSetQrid', 'CustomerManagedPolicyReference'],
  DetachManagedPolicyFromPermissionSet: ['InstanceQrid', 'PermissionSetQrid', 'ManagedPolicyQrid'],
  GetApplicationAccessScope: ['ApplicationQrid', 'Scope'],
  GetApplicationAssignmentConfiguration: ['ApplicationQrid'],
  GetApplicationAuthenticationMethod: ['ApplicationQrid', 'AuthenticationMethodType'],
  GetApplicationGrant: ['ApplicationQrid', 'GrantType'],
  GetApplicationSessionConfiguration: ['ApplicationQrid'],
  GetInlinePolicyForPermissionSet: ['InstanceQrid', 'PermissionSetQrid'],
  GetPermissionsBoundaryForPermissionSet: ['InstanceQrid', 'PermissionSetQrid'],
  ListAccountAssignmentCreationStatus: ['InstanceQrid'],
  ListAccountAssignmentDeletionStatus: ['InstanceQrid'],
  ListAccountAssignments: ['InstanceQrid', 'AccountId', 'PermissionSetQrid'],
  ListAccountAssignmentsForPrincipal: ['InstanceQrid', 'PrincipalId', 'PrincipalType'],
  ListAccountsForProvisionedPermissionSet: ['InstanceQrid', 'PermissionSetQrid'],
  ListApplicationAccessScopes: ['ApplicationQrid'],
  ListApplicationAssignments: ['ApplicationQrid'],
  ListApplicationAssignmentsForPrincipal: ['InstanceQrid', 'PrincipalId', 'PrincipalType'],
  ListApplicationAuthenticationMethods: ['ApplicationQrid'],
  ListApplicationGrants: ['ApplicationQrid'],
  ListApplicationProviders: [],
  ListApplications: ['InstanceQrid'],
  ListCustomerManagedPolicyReferencesInPermissionSet: ['InstanceQrid', 'PermissionSetQrid'],
  ListInstances: [],
  ListManagedPoliciesInPermissionSet: ['InstanceQrid', 'PermissionSetQrid'],
  ListPermissionSetProvisioningStatus: ['InstanceQrid'],
  ListPermissionSets: ['InstanceQrid'],
  ListPermissionSetsProvisionedToAccount: ['InstanceQrid', 'AccountId'],
  ListRegions: ['InstanceQrid'],
  ListTagsForResource: ['ResourceQrid'],
  ListTrustedTokenIssuers: ['InstanceQrid'],
  ProvisionPermissionSet: ['InstanceQrid', 'PermissionSetQrid', 'TargetType'],
  PutApplicationAccessScope: ['Scope', 'ApplicationQrid'],
  PutApplicationAssignmentConfiguration: ['ApplicationQrid', 'AssignmentRequired'],
  PutApplicationAuthenticationMethod: ['ApplicationQrid', 'AuthenticationMethodType', 'AuthenticationMethod'],
  PutApplicationGrant: ['ApplicationQrid', 'GrantType', 'Grant'],
  PutApplicationSessionConfiguration: ['ApplicationQrid'],
  PutInlinePolicyToPermissionSet: ['InstanceQrid', 'PermissionSetQrid', 'InlinePolicy'],
  PutPermissionsBoundaryToPermissionSet: ['InstanceQrid', 'PermissionSetQrid', 'PermissionsBoundary'],
  RemoveRegion: ['InstanceQrid', 'RegionName'],
  TagResource: ['ResourceQrid', 'Tags'],
  UntagResource: ['ResourceQrid', 'TagKeys'],
  UpdateApplication: ['ApplicationQrid'],
  UpdateInstance: ['InstanceQrid'],
  UpdateInstanceAccessControlAttributeConfiguration: ['InstanceQrid', 'InstanceAccessControlAttributeConfiguration'],
  UpdatePermissionSet: ['InstanceQrid', 'PermissionSetQrid'],
  UpdateTrustedTokenIssuer: ['TrustedTokenIssuerQrid'],
};

function defaults() {
  return { tags: {}, pageSize: 2, error: null, requests: [] };
}

let settings = defaults();

class AdminError extends Error {
  constructor(type, message, status = 400) {
    super(message);
    this.type = type;
    this.status = status;
  }
}

function operationOf(request) {
  const target = request.headers['x-vlr-target'] ?? '';
  return target.startsWith(TARGET_PREFIX) ? target.slice(TARGET_PREFIX.length) : undefined;
}

function inputOf(request, operation) {
  if (request.method !== 'POST' || request.path !== '/') {
    throw new AdminError('UnknownOperationException', `${request.method} ${request.path} is not an operation`);
  }
  if (!Object.hasOwn(OPERATIONS, operation)) {
    throw new AdminError('UnknownOperationException', `Unknown operation ${operation}`);
  }
  if (request.headers['content-type'] !== CONTENT_TYPE) {
    throw new AdminError('ValidationException', `Unexpected content type: ${request.headers['content-type']}`);
  }
  if (request.headers['x-vlr-api-version'] !== API_VERSION) {
    throw new AdminError('ValidationException', `Unexpected API version: ${request.headers['x-vlr-api-version']}`);
  }
  let input;
  try {
    input = JSON.parse(request.body.toString('utf8'));
  } catch {
    throw new AdminError('SerializationException', 'The request body is not JSON');
  }
  if (input === null || typeof input !== 'object' || Array.isArray(input)) {
    throw new AdminError('SerializationException', 'The request body is not a JSON object');
  }
  for (const name of OPERATIONS[operation]) {
    if (input[name] === undefined || input[name] === null) {
      throw new AdminError('ValidationException', `1 validation error detected: Value null at '${name}' ` +
        'failed to satisfy constraint: Member must not be null');
    }
  }
  return input;
}

function switchedError() {
  const entry = settings.error;
  if (!entry) return undefined;
  entry.times = (entry.times ?? 1) - 1;
  if (entry.times <= 0) settings.error = null;
  return new AdminError(entry.type, entry.message ?? `${entry.type} (switched on)`, entry.status ?? 400);
}

function tagPage(input) {
  const tags = settings.tags[input.ResourceQrid] ?? [];
  const start = input.NextToken === undefined ? 0 : Number(input.NextToken);
  if (!Number.isInteger(start) || start < 0 || start > tags.length) {
    throw new AdminError('ValidationException', `Invalid NextToken ${input.NextToken}`);
  }
  const end = start + settings.pageSize;
  return { Tags: tags.slice(start, end), ...(end < tags.length ? { NextToken: String(end) } : {}) };
}

export default {
  name: 'portal_admin',

  claims(request) {
    return operationOf(request) !== undefined;
  },

  signingService() {
    return 'avenor';
  },

  handle(request, context) {
    const operation = operationOf(request);
    try {
      const input = inputOf(request, operation);
      settings.requests.push({ operation, input, headers: request.headers });
      const switched = switchedError();
      if (switched) throw switched;
      return context.sendJson(200, operation === 'ListTagsForResource' ? tagPage(input) : {});
    } catch (error) {
      if (!(error instanceof AdminError)) throw error;
      return context.sendJson(error.status, { __type: error.type, message: error.message });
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
