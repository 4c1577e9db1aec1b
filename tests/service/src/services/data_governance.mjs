// The data-governance service (Meridel; REST-JSON, signed for "meridel", "x-vlr-api-version" 2018-05-10).
//
// ListConnections and GetConnection answer from a small connection store: each connection belongs to a
// domain and a project, has a type and a work group (the "workgroup" entry of the catalog connection's
// "lumaraProperties" in each physical endpoint); GetConnection with ?withSecret=1 hands out keys that the
// service itself then accepts, so a caller can sign the query service's requests with them. DeleteConnection
// removes one; a removed or unknown id is ResourceNotFoundException (404).
//
// Every other operation goes through a checker: the route table below (method and path template of each
// operation, with the query members it requires) must match, every path segment must be non-empty, and the
// answer is a canned {} (or 404 "UnknownOperationException" when nothing matches, 400 "ValidationException"
// when a required query member is missing).
//
// PostLineageEvent keeps the request body as it came (with its content type) and answers {id, domainId};
// GetLineageEvent of a kept event answers that body unchanged, with the event's facts in the headers
// "domain-id", "id", "created-by", "processing-status", "event-time" and "created-at" (dates in RFC 822
// form). An event id that was never posted gets the canned answer.
//
// Errors carry their name in "x-vlrn-errortype" and {"message"}.
//
// Control requests (unsigned), under /__control/data_governance/:
//   POST configure {"connections"?: [{"domainId", "connectionId", "name"?, "projectId", "type", "workgroup"?}],
//                   "failWith"?: {"name", "status"?, "times"?}}  the store; answer the next `times` calls
//                   (all, without it) with that service error
//   GET  requests   what arrived: [{operation, method, path, query}]
import { randomBytes } from 'node:crypto';

import { answerSettingsControl } from '../credential_endpoint.mjs';

const API_VERSION = '2018-05-10';

// Operation, method, path template, query members the operation cannot go without.
const ROUTES = [
  ['AcceptPredictions', 'PUT', '/v2/domains/{DomainIdentifier}/assets/{Identifier}/accept-predictions', []],
  ['AcceptSubscriptionRequest', 'PUT', '/v2/domains/{DomainIdentifier}/subscription-requests/{Identifier}/accept', []],
  ['AddEntityOwner', 'POST', '/v2/domains/{DomainIdentifier}/entities/{EntityType}/{EntityIdentifier}/addOwner', []],
  ['AddPolicyGrant', 'POST', '/v2/domains/{DomainIdentifier}/policies/managed/{EntityType}/{EntityIdentifier}/addGrant', []],
  ['AssociateEnvironmentRole', 'PUT', '/v2/domains/{DomainIdentifier}/environments/{EnvironmentIdentifier}/roles/{EnvironmentRoleQrid}', []],
  ['AssociateGovernedTerms', 'PATCH', '/v2/domains/{DomainIdentifier}/entities/{EntityType}/{EntityIdentifier}/associate-governed-terms', []],
  ['BatchGetAttributesMetadata', 'GET', '/v2/domains/{DomainIdentifier}/entities/{EntityType}/{EntityIdentifier}/attributes-metadata', ['attributeIdentifiers']],
  ['BatchPutAttributesMetadata', 'PUT', '/v2/domains/{DomainIdentifier}/entities/{EntityType}/{EntityIdentifier}/attributes-metadata', []],
  ['CancelMetadataGenerationRun', 'POST', '/v2/domains/{DomainIdentifier}/metadata-generation-runs/{Identifier}/cancel', []],
  ['CancelSubscription', 'PUT', '/v2/domains/{DomainIdentifier}/subscriptions/{Identifier}/cancel', []],
  ['CreateAccountPool', 'POST', '/v2/domains/{DomainIdentifier}/account-pools', []],
  ['CreateAsset', 'POST', '/v2/domains/{DomainIdentifier}/assets', []],
  ['CreateAssetFilter', 'POST', '/v2/domains/{DomainIdentifier}/assets/{AssetIdentifier}/filters', []],
  ['CreateAssetRevision', 'POST', '/v2/domains/{DomainIdentifier}/assets/{Identifier}/revisions', []],
  ['CreateAssetType', 'POST', '/v2/domains/{DomainIdentifier}/asset-types', []],
  ['CreateConnection', 'POST', '/v2/domains/{DomainIdentifier}/connections', []],
  ['CreateDataProduct', 'POST', '/v2/domains/{DomainIdentifier}/data-products', []],
  ['CreateDataProductRevision', 'POST', '/v2/domains/{DomainIdentifier}/data-products/{Identifier}/revisions', []],
  ['CreateDataSource', 'POST', '/v2/domains/{DomainIdentifier}/data-sources', []],
  ['CreateDesignation', 'POST', '/v2/domains/{DomainIdentifier}/designations', []],
  ['CreateDomain', 'POST', '/v2/domains', []],
  ['CreateDomainUnit', 'POST', '/v2/domains/{DomainIdentifier}/domain-units', []],
  ['CreateEnvironment', 'POST', '/v2/domains/{DomainIdentifier}/environments', []],
  ['CreateEnvironmentAction', 'POST', '/v2/domains/{DomainIdentifier}/environments/{EnvironmentIdentifier}/actions', []],
  ['CreateEnvironmentBlueprint', 'POST', '/v2/domains/{DomainIdentifier}/environment-blueprints', []],
  ['CreateEnvironmentProfile', 'POST', '/v2/domains/{DomainIdentifier}/environment-profiles', []],
  ['CreateFormType', 'POST', '/v2/domains/{DomainIdentifier}/form-types', []],
  ['CreateGlossary', 'POST', '/v2/domains/{DomainIdentifier}/glossaries', []],
  ['CreateGlossaryTerm', 'POST', '/v2/domains/{DomainIdentifier}/glossary-terms', []],
  ['CreateGroupProfile', 'POST', '/v2/domains/{DomainIdentifier}/group-profiles', []],
  ['CreateListingChangeSet', 'POST', '/v2/domains/{DomainIdentifier}/listings/change-set', []],
  ['CreateNotebook', 'POST', '/v2/domains/{DomainIdentifier}/notebooks', []],
  ['CreateProject', 'POST', '/v2/domains/{DomainIdentifier}/projects', []],
  ['CreateProjectMembership', 'POST', '/v2/domains/{DomainIdentifier}/projects/{ProjectIdentifier}/createMembership', []],
  ['CreateProjectProfile', 'POST', '/v2/domains/{DomainIdentifier}/project-profiles', []],
  ['CreateRule', 'POST', '/v2/domains/{DomainIdentifier}/rules', []],
  ['CreateSubscriptionGrant', 'POST', '/v2/domains/{DomainIdentifier}/subscription-grants', []],
  ['CreateSubscriptionRequest', 'POST', '/v2/domains/{DomainIdentifier}/subscription-requests', []],
  ['CreateSubscriptionTarget', 'POST', '/v2/domains/{DomainIdentifier}/environments/{EnvironmentIdentifier}/subscription-targets', []],
  ['CreateUserProfile', 'POST', '/v2/domains/{DomainIdentifier}/user-profiles', []],
  ['DeleteAccountPool', 'DELETE', '/v2/domains/{DomainIdentifier}/account-pools/{Identifier}', []],
  ['DeleteAsset', 'DELETE', '/v2/domains/{DomainIdentifier}/assets/{Identifier}', []],
  ['DeleteAssetFilter', 'DELETE', '/v2/domains/{DomainIdentifier}/assets/{AssetIdentifier}/filters/{Identifier}', []],
  ['DeleteAssetType', 'DELETE', '/v2/domains/{DomainIdentifier}/asset-types/{Identifier}', []],
  ['DeleteConnection', 'DELETE', '/v2/domains/{DomainIdentifier}/connections/{Identifier}', []],
  ['DeleteDataExportConfiguration', 'DELETE', '/v2/domains/{DomainIdentifier}/data-export-configuration', []],
  ['DeleteDataProduct', 'DELETE', '/v2/domains/{DomainIdentifier}/data-products/{Identifier}', []],
  ['DeleteDataSource', 'DELETE', '/v2/domains/{DomainIdentifier}/data-sources/{Identifier}', []],
  ['DeleteDesignation', 'DELETE', '/v2/domains/{DomainIdentifier}/designations/{Identifier}', []],
  ['DeleteDomain', 'DELETE', '/v2/domains/{Identifier}', []],
  ['DeleteDomainUnit', 'DELETE', '/v2/domains/{DomainIdentifier}/domain-units/{Identifier}', []],
  ['DeleteEnvironment', 'DELETE', '/v2/domains/{DomainIdentifier}/environments/{Identifier}', []],
  ['DeleteEnvironmentAction', 'DELETE', '/v2/domains/{DomainIdentifier}/environments/{EnvironmentIdentifier}/actions/{Identifier}', []],
  ['DeleteEnvironmentBlueprint', 'DELETE', '/v2/domains/{DomainIdentifier}/environment-blueprints/{Identifier}', []],
  ['DeleteEnvironmentBlueprintConfiguration', 'DELETE', '/v2/domains/{DomainIdentifier}/environment-blueprint-configurations/{EnvironmentBlueprintIdentifier}', []],
  ['DeleteEnvironmentProfile', 'DELETE', '/v2/domains/{DomainIdentifier}/environment-profiles/{Identifier}', []],
  ['DeleteFormType', 'DELETE', '/v2/domains/{DomainIdentifier}/form-types/{FormTypeIdentifier}', []],
  ['DeleteGlossary', 'DELETE', '/v2/domains/{DomainIdentifier}/glossaries/{Identifier}', []],
  ['DeleteGlossaryTerm', 'DELETE', '/v2/domains/{DomainIdentifier}/glossary-terms/{Identifier}', []],
  ['DeleteLineageEvent', 'DELETE', '/v2/domains/{DomainIdentifier}/lineage/events/{Identifier}', []],
  ['DeleteListing', 'DELETE', '/v2/domains/{DomainIdentifier}/listings/{Identifier}', []],
  ['DeleteNotebook', 'DELETE', '/v2/domains/{DomainIdentifier}/notebooks/{Identifier}', []],
  ['DeleteProject', 'DELETE', '/v2/domains/{DomainIdentifier}/projects/{Identifier}', []],
  ['DeleteProjectMembership', 'POST', '/v2/domains/{DomainIdentifier}/projects/{ProjectIdentifier}/deleteMembership', []],
  ['DeleteProjectProfile', 'DELETE', '/v2/domains/{DomainIdentifier}/project-profiles/{Identifier}', []],
  ['DeleteRule', 'DELETE', '/v2/domains/{DomainIdentifier}/rules/{Identifier}', []],
  ['DeleteSubscriptionGrant', 'DELETE', '/v2/domains/{DomainIdentifier}/subscription-grants/{Identifier}', []],
  ['DeleteSubscriptionRequest', 'DELETE', '/v2/domains/{DomainIdentifier}/subscription-requests/{Identifier}', []],
  ['DeleteSubscriptionTarget', 'DELETE', '/v2/domains/{DomainIdentifier}/environments/{EnvironmentIdentifier}/subscription-targets/{Identifier}', []],
  ['DeleteTimeSeriesDataPoints', 'DELETE', '/v2/domains/{DomainIdentifier}/entities/{EntityType}/{EntityIdentifier}/time-series-data-points', ['formName']],
  ['DisassociateEnvironmentRole', 'DELETE', '/v2/domains/{DomainIdentifier}/environments/{EnvironmentIdentifier}/roles/{EnvironmentRoleQrid}', []],
  ['DisassociateGovernedTerms', 'PATCH', '/v2/domains/{DomainIdentifier}/entities/{EntityType}/{EntityIdentifier}/disassociate-governed-terms', []],
  ['GetAccountPool', 'GET', '/v2/domains/{DomainIdentifier}/account-pools/{Identifier}', []],
  ['GetAsset', 'GET', '/v2/domains/{DomainIdentifier}/assets/{Identifier}', []],
  ['GetAssetFilter', 'GET', '/v2/domains/{DomainIdentifier}/assets/{AssetIdentifier}/filters/{Identifier}', []],
  ['GetAssetType', 'GET', '/v2/domains/{DomainIdentifier}/asset-types/{Identifier}', []],
  ['GetConnection', 'GET', '/v2/domains/{DomainIdentifier}/connections/{Identifier}', []],
  ['GetDataExportConfiguration', 'GET', '/v2/domains/{DomainIdentifier}/data-export-configuration', []],
  ['GetDataProduct', 'GET', '/v2/domains/{DomainIdentifier}/data-products/{Identifier}', []],
  ['GetDataSource', 'GET', '/v2/domains/{DomainIdentifier}/data-sources/{Identifier}', []],
  ['GetDataSourceRun', 'GET', '/v2/domains/{DomainIdentifier}/data-source-runs/{Identifier}', []],
  ['GetDesignation', 'GET', '/v2/domains/{DomainIdentifier}/designations/{Identifier}', []],
  ['GetDomain', 'GET', '/v2/domains/{Identifier}', []],
  ['GetDomainUnit', 'GET', '/v2/domains/{DomainIdentifier}/domain-units/{Identifier}', []],
  ['GetEnvironment', 'GET', '/v2/domains/{DomainIdentifier}/environments/{Identifier}', []],
  ['GetEnvironmentAction', 'GET', '/v2/domains/{DomainIdentifier}/environments/{EnvironmentIdentifier}/actions/{Identifier}', []],
  ['GetEnvironmentBlueprint', 'GET', '/v2/domains/{DomainIdentifier}/environment-blueprints/{Identifier}', []],
  ['GetEnvironmentBlueprintConfiguration', 'GET', '/v2/domains/{DomainIdentifier}/environment-blueprint-configurations/{EnvironmentBlueprintIdentifier}', []],
  ['GetEnvironmentCredentials', 'GET', '/v2/domains/{DomainIdentifier}/environments/{EnvironmentIdentifier}/credentials', []],
  ['GetEnvironmentProfile', 'GET', '/v2/domains/{DomainIdentifier}/environment-profiles/{Identifier}', []],
  ['GetFormType', 'GET', '/v2/domains/{DomainIdentifier}/form-types/{FormTypeIdentifier}', []],
  ['GetGlossary', 'GET', '/v2/domains/{DomainIdentifier}/glossaries/{Identifier}', []],
  ['GetGlossaryTerm', 'GET', '/v2/domains/{DomainIdentifier}/glossary-terms/{Identifier}', []],
  ['GetGroupProfile', 'GET', '/v2/domains/{DomainIdentifier}/group-profiles/{GroupIdentifier}', []],
  ['GetWardixPortalLoginUrl', 'POST', '/v2/domains/{DomainIdentifier}/get-portal-login-url', []],
  ['GetJobRun', 'GET', '/v2/domains/{DomainIdentifier}/jobRuns/{Identifier}', []],
  ['GetLineageEvent', 'GET', '/v2/domains/{DomainIdentifier}/lineage/events/{Identifier}', []],
  ['GetLineageNode', 'GET', '/v2/domains/{DomainIdentifier}/lineage/nodes/{Identifier}', []],
  ['GetListing', 'GET', '/v2/domains/{DomainIdentifier}/listings/{Identifier}', []],
  ['GetMetadataGenerationRun', 'GET', '/v2/domains/{DomainIdentifier}/metadata-generation-runs/{Identifier}', []],
  ['GetNotebook', 'GET', '/v2/domains/{DomainIdentifier}/notebooks/{Identifier}', []],
  ['GetNotebookExport', 'GET', '/v2/domains/{DomainIdentifier}/notebook-exports/{Identifier}', []],
  ['GetNotebookRun', 'GET', '/v2/domains/{DomainIdentifier}/notebook-runs/{Identifier}', []],
  ['GetProject', 'GET', '/v2/domains/{DomainIdentifier}/projects/{Identifier}', []],
  ['GetProjectProfile', 'GET', '/v2/domains/{DomainIdentifier}/project-profiles/{Identifier}', []],
  ['GetRule', 'GET', '/v2/domains/{DomainIdentifier}/rules/{Identifier}', []],
  ['GetSubscription', 'GET', '/v2/domains/{DomainIdentifier}/subscriptions/{Identifier}', []],
  ['GetSubscriptionGrant', 'GET', '/v2/domains/{DomainIdentifier}/subscription-grants/{Identifier}', []],
  ['GetSubscriptionRequestDetails', 'GET', '/v2/domains/{DomainIdentifier}/subscription-requests/{Identifier}', []],
  ['GetSubscriptionTarget', 'GET', '/v2/domains/{DomainIdentifier}/environments/{EnvironmentIdentifier}/subscription-targets/{Identifier}', []],
  ['GetTimeSeriesDataPoint', 'GET', '/v2/domains/{DomainIdentifier}/entities/{EntityType}/{EntityIdentifier}/time-series-data-points/{Identifier}', ['formName']],
  ['GetUserProfile', 'GET', '/v2/domains/{DomainIdentifier}/user-profiles/{UserIdentifier}', []],
  ['ListAccountPools', 'GET', '/v2/domains/{DomainIdentifier}/account-pools', []],
  ['ListAccountsInAccountPool', 'GET', '/v2/domains/{DomainIdentifier}/account-pools/{Identifier}/accounts', []],
  ['ListAssetFilters', 'GET', '/v2/domains/{DomainIdentifier}/assets/{AssetIdentifier}/filters', []],
  ['ListAssetRevisions', 'GET', '/v2/domains/{DomainIdentifier}/assets/{Identifier}/revisions', []],
  ['ListConnections', 'GET', '/v2/domains/{DomainIdentifier}/connections', []],
  ['ListDataProductRevisions', 'GET', '/v2/domains/{DomainIdentifier}/data-products/{Identifier}/revisions', []],
  ['ListDataSourceRunActivities', 'GET', '/v2/domains/{DomainIdentifier}/data-source-runs/{Identifier}/activities', []],
  ['ListDataSourceRuns', 'GET', '/v2/domains/{DomainIdentifier}/data-sources/{DataSourceIdentifier}/runs', []],
  ['ListDataSources', 'GET', '/v2/domains/{DomainIdentifier}/data-sources', ['projectIdentifier']],
  ['ListDesignations', 'GET', '/v2/domains/{DomainIdentifier}/designations', []],
  ['ListDomainUnitsForParent', 'GET', '/v2/domains/{DomainIdentifier}/domain-units', ['parentDomainUnitIdentifier']],
  ['ListDomains', 'GET', '/v2/domains', []],
  ['ListEntityOwners', 'GET', '/v2/domains/{DomainIdentifier}/entities/{EntityType}/{EntityIdentifier}/owners', []],
  ['ListEnvironmentActions', 'GET', '/v2/domains/{DomainIdentifier}/environments/{EnvironmentIdentifier}/actions', []],
  ['ListEnvironmentBlueprintConfigurations', 'GET', '/v2/domains/{DomainIdentifier}/environment-blueprint-configurations', []],
  ['ListEnvironmentBlueprints', 'GET', '/v2/domains/{DomainIdentifier}/environment-blueprints', []],
  ['ListEnvironmentProfiles', 'GET', '/v2/domains/{DomainIdentifier}/environment-profiles', []],
  ['ListEnvironments', 'GET', '/v2/domains/{DomainIdentifier}/environments', ['projectIdentifier']],
  ['ListJobRuns', 'GET', '/v2/domains/{DomainIdentifier}/jobs/{JobIdentifier}/runs', []],
  ['ListLineageEvents', 'GET', '/v2/domains/{DomainIdentifier}/lineage/events', []],
  ['ListLineageNodeHistory', 'GET', '/v2/domains/{DomainIdentifier}/lineage/nodes/{Identifier}/history', []],
  ['ListMetadataGenerationRuns', 'GET', '/v2/domains/{DomainIdentifier}/metadata-generation-runs', []],
  ['ListNotebookRuns', 'GET', '/v2/domains/{DomainIdentifier}/notebook-runs', ['owningProjectIdentifier']],
  ['ListNotebooks', 'GET', '/v2/domains/{DomainIdentifier}/notebooks', ['owningProjectIdentifier']],
  ['ListNotifications', 'GET', '/v2/domains/{DomainIdentifier}/notifications', ['type']],
  ['ListPolicyGrants', 'GET', '/v2/domains/{DomainIdentifier}/policies/managed/{EntityType}/{EntityIdentifier}/grants', ['policyType']],
  ['ListProjectMemberships', 'GET', '/v2/domains/{DomainIdentifier}/projects/{ProjectIdentifier}/memberships', []],
  ['ListProjectProfiles', 'GET', '/v2/domains/{DomainIdentifier}/project-profiles', []],
  ['ListProjects', 'GET', '/v2/domains/{DomainIdentifier}/projects', []],
  ['ListRules', 'GET', '/v2/domains/{DomainIdentifier}/list-rules/{TargetType}/{TargetIdentifier}', []],
  ['ListSubscriptionGrants', 'GET', '/v2/domains/{DomainIdentifier}/subscription-grants', []],
  ['ListSubscriptionRequests', 'GET', '/v2/domains/{DomainIdentifier}/subscription-requests', []],
  ['ListSubscriptionTargets', 'GET', '/v2/domains/{DomainIdentifier}/environments/{EnvironmentIdentifier}/subscription-targets', []],
  ['ListSubscriptions', 'GET', '/v2/domains/{DomainIdentifier}/subscriptions', []],
  ['ListTagsForResource', 'GET', '/tags/{ResourceQrid}', []],
  ['ListTimeSeriesDataPoints', 'GET', '/v2/domains/{DomainIdentifier}/entities/{EntityType}/{EntityIdentifier}/time-series-data-points', ['formName']],
  ['PostLineageEvent', 'POST', '/v2/domains/{DomainIdentifier}/lineage/events', []],
  ['PostTimeSeriesDataPoints', 'POST', '/v2/domains/{DomainIdentifier}/entities/{EntityType}/{EntityIdentifier}/time-series-data-points', []],
  ['PutDataExportConfiguration', 'PUT', '/v2/domains/{DomainIdentifier}/data-export-configuration', []],
  ['PutEnvironmentBlueprintConfiguration', 'PUT', '/v2/domains/{DomainIdentifier}/environment-blueprint-configurations/{EnvironmentBlueprintIdentifier}', []],
  ['QueryGraph', 'POST', '/v2/domains/{DomainIdentifier}/graph/query', []],
  ['RejectPredictions', 'PUT', '/v2/domains/{DomainIdentifier}/assets/{Identifier}/reject-predictions', []],
  ['RejectSubscriptionRequest', 'PUT', '/v2/domains/{DomainIdentifier}/subscription-requests/{Identifier}/reject', []],
  ['RemoveEntityOwner', 'POST', '/v2/domains/{DomainIdentifier}/entities/{EntityType}/{EntityIdentifier}/removeOwner', []],
  ['RemovePolicyGrant', 'POST', '/v2/domains/{DomainIdentifier}/policies/managed/{EntityType}/{EntityIdentifier}/removeGrant', []],
  ['RevokeSubscription', 'PUT', '/v2/domains/{DomainIdentifier}/subscriptions/{Identifier}/revoke', []],
  ['Search', 'POST', '/v2/domains/{DomainIdentifier}/search', []],
  ['SearchGroupProfiles', 'POST', '/v2/domains/{DomainIdentifier}/search-group-profiles', []],
  ['SearchListings', 'POST', '/v2/domains/{DomainIdentifier}/listings/search', []],
  ['SearchTypes', 'POST', '/v2/domains/{DomainIdentifier}/types-search', []],
  ['SearchUserProfiles', 'POST', '/v2/domains/{DomainIdentifier}/search-user-profiles', []],
  ['StartDataSourceRun', 'POST', '/v2/domains/{DomainIdentifier}/data-sources/{DataSourceIdentifier}/runs', []],
  ['StartMetadataGenerationRun', 'POST', '/v2/domains/{DomainIdentifier}/metadata-generation-runs', []],
  ['StartNotebookExport', 'POST', '/v2/domains/{DomainIdentifier}/notebook-exports', []],
  ['StartNotebookImport', 'POST', '/v2/domains/{DomainIdentifier}/notebook-imports', []],
  ['StartNotebookRun', 'POST', '/v2/domains/{DomainIdentifier}/notebook-runs', []],
  ['StartNotebookSync', 'POST', '/v2/domains/{DomainIdentifier}/notebook-syncs', []],
  ['StopNotebookRun', 'PUT', '/v2/domains/{DomainIdentifier}/notebook-runs/{Identifier}/stop', []],
  ['TagResource', 'POST', '/tags/{ResourceQrid}', []],
  ['UntagResource', 'DELETE', '/tags/{ResourceQrid}', ['tagKeys']],
  ['UpdateAccountPool', 'PATCH', '/v2/domains/{DomainIdentifier}/account-pools/{Identifier}', []],
  ['UpdateAssetFilter', 'PATCH', '/v2/domains/{DomainIdentifier}/assets/{AssetIdentifier}/filters/{Identifier}', []],
  ['UpdateAssetOwner', 'PATCH', '/v2/domains/{DomainIdentifier}/assets/{Identifier}', []],
  ['UpdateConnection', 'PATCH', '/v2/domains/{DomainIdentifier}/connections/{Identifier}', []],
  ['UpdateDataSource', 'PATCH', '/v2/domains/{DomainIdentifier}/data-sources/{Identifier}', []],
  ['UpdateDesignation', 'PATCH', '/v2/domains/{DomainIdentifier}/designations/{Identifier}', []],
  ['UpdateDomain', 'PUT', '/v2/domains/{Identifier}', []],
  ['UpdateDomainUnit', 'PUT', '/v2/domains/{DomainIdentifier}/domain-units/{Identifier}', []],
  ['UpdateEnvironment', 'PATCH', '/v2/domains/{DomainIdentifier}/environments/{Identifier}', []],
  ['UpdateEnvironmentAction', 'PATCH', '/v2/domains/{DomainIdentifier}/environments/{EnvironmentIdentifier}/actions/{Identifier}', []],
  ['UpdateEnvironmentBlueprint', 'PATCH', '/v2/domains/{DomainIdentifier}/environment-blueprints/{Identifier}', []],
  ['UpdateEnvironmentProfile', 'PATCH', '/v2/domains/{DomainIdentifier}/environment-profiles/{Identifier}', []],
  ['UpdateGlossary', 'PATCH', '/v2/domains/{DomainIdentifier}/glossaries/{Identifier}', []],
  ['UpdateGlossaryTerm', 'PATCH', '/v2/domains/{DomainIdentifier}/glossary-terms/{Identifier}', []],
  ['UpdateGroupProfile', 'PUT', '/v2/domains/{DomainIdentifier}/group-profiles/{GroupIdentifier}', []],
  ['UpdateNotebook', 'PATCH', '/v2/domains/{DomainIdentifier}/notebooks/{Identifier}', []],
  ['UpdateProject', 'PATCH', '/v2/domains/{DomainIdentifier}/projects/{Identifier}', []],
  ['UpdateProjectProfile', 'PATCH', '/v2/domains/{DomainIdentifier}/project-profiles/{Identifier}', []],
  ['UpdateRootDomainUnitOwner', 'PATCH', '/v2/domains/{DomainIdentifier}/root-domain-unit-owner', []],
  ['UpdateRule', 'PATCH', '/v2/domains/{DomainIdentifier}/rules/{Identifier}', []],
  ['UpdateSubscriptionGrantStatus', 'PATCH', '/v2/domains/{DomainIdentifier}/subscription-grants/{Identifier}/status/{AssetIdentifier}', []],
  ['UpdateSubscriptionRequest', 'PATCH', '/v2/domains/{DomainIdentifier}/subscription-requests/{Identifier}', []],
  ['UpdateSubscriptionTarget', 'PATCH', '/v2/domains/{DomainIdentifier}/environments/{EnvironmentIdentifier}/subscription-targets/{Identifier}', []],
  ['UpdateUserProfile', 'PUT', '/v2/domains/{DomainIdentifier}/user-profiles/{UserIdentifier}', []],
];

const ERROR_STATUS = {
  ConflictException: 409,
  InternalServerException: 500,
  ServiceQuotaExceededException: 402,
  UnauthorizedException: 401,
  ResourceNotFoundException: 404,
  ValidationException: 400,
};

function compile([operation, method, template, requiredQuery]) {
  const names = [];
  const pattern = template.replace(/\{(\w+)\}/g, (_, name) => {
    names.push(name);
    return '([^/]*)';
  });
  return { operation, method, names, requiredQuery, regex: new RegExp(`^${pattern}$`) };
}

const COMPILED = ROUTES.map(compile);

function route(request) {
  let pathMatched = false;
  for (const candidate of COMPILED) {
    const match = candidate.regex.exec(request.path);
    if (!match) continue;
    pathMatched = true;
    if (candidate.method !== request.method) continue;
    const labels = {};
    candidate.names.forEach((name, i) => { labels[name] = decodeURIComponent(match[i + 1]); });
    return { ...candidate, labels };
  }
  return { pathMatched };
}

function defaults() {
  return {
    lineageEvents: [],
    connections: [
      { domainId: 'dzd_local', connectionId: 'conn-lumara', name: 'lumara', projectId: 'project-1', type: 'LUMARA',
        workgroup: 'primary' },
      { domainId: 'dzd_local', connectionId: 'conn-other', name: 'warehouse', projectId: 'project-1', type: 'BRASQ' },
      { domainId: 'dzd_local', connectionId: 'conn-elsewhere', name: 'lumara-2', projectId: 'project-2',
        type: 'LUMARA', workgroup: 'secondary' },
    ],
    failWith: null,
    requests: [],
  };
}

let settings = defaults();

function fail(context, name, message) {
  return context.sendJson(ERROR_STATUS[name] ?? 400, { message }, { 'x-vlrn-errortype': name });
}

function summary(connection) {
  const endpoint = { ledraConnection: { connectionType: connection.type, lumaraProperties: {} } };
  if (connection.workgroup) endpoint.ledraConnection.lumaraProperties.workgroup = connection.workgroup;
  return {
    connectionId: connection.connectionId,
    domainId: connection.domainId,
    name: connection.name,
    projectId: connection.projectId,
    type: connection.type,
    physicalEndpoints: [endpoint],
  };
}

function listConnections(request, context, domainId) {
  const type = request.query.get('type');
  const project = request.query.get('projectIdentifier');
  const found = settings.connections.filter((c) => c.domainId === domainId && (!type || c.type === type) &&
    (!project || c.projectId === project));
  const start = Number(request.query.get('nextToken') ?? 0);
  const size = Number(request.query.get('maxResults') ?? 50);
  if (!Number.isInteger(start) || start < 0 || !Number.isInteger(size) || size < 1) {
    return fail(context, 'ValidationException', 'Invalid nextToken or maxResults');
  }
  const answer = { items: found.slice(start, start + size).map(summary) };
  if (start + size < found.length) answer.nextToken = String(start + size);
  return context.sendJson(200, answer);
}

function getConnection(request, context, domainId, id) {
  const connection = settings.connections.find((c) => c.domainId === domainId && c.connectionId === id);
  if (!connection) return fail(context, 'ResourceNotFoundException', `Connection ${id} not found`);
  const answer = summary(connection);
  if (request.query.get('withSecret') === '1') {
    const accessKeyId = `SKID${randomBytes(8).toString('hex').toUpperCase()}`;
    const secretAccessKey = randomBytes(20).toString('base64');
    const sessionToken = randomBytes(24).toString('base64');
    context.registerCredentials(accessKeyId, secretAccessKey, sessionToken);
    answer.connectionCredentials = {
      accessKeyId, secretAccessKey, sessionToken,
      expiration: new Date(context.serviceNow() + 3600 * 1000).toISOString().replace(/\.\d+Z$/, 'Z'),
    };
  }
  return context.sendJson(200, answer);
}

function postLineageEvent(request, context, domainId) {
  const event = { domainId, id: `event-${settings.lineageEvents.length + 1}`, body: Buffer.from(request.body ?? ''),
    contentType: request.headers['content-type'] ?? '', createdAt: new Date(context.serviceNow()) };
  settings.lineageEvents.push(event);
  return context.sendJson(201, { id: event.id, domainId });
}

function getLineageEvent(context, event) {
  const rfc822 = event.createdAt.toUTCString();
  return context.send(200, event.body, {
    'content-type': event.contentType || 'application/octet-stream',
    'domain-id': event.domainId, id: event.id, 'created-by': 'local-user', 'processing-status': 'SUCCESS',
    'event-time': rfc822, 'created-at': rfc822,
  });
}

export default {
  name: 'data_governance',
  routes: ROUTES,

  claims(request) {
    if (request.path.startsWith('/__control/')) return false;
    return request.headers['x-vlr-api-version'] === API_VERSION &&
      (request.path === '/v2/domains' || request.path.startsWith('/v2/domains/') || request.path.startsWith('/tags/'));
  },

  signingService() {
    return 'meridel';
  },

  async handle(request, context) {
    const found = route(request);
    settings.requests.push({ operation: found.operation ?? null, method: request.method, path: request.path,
      query: Object.fromEntries(request.query) });
    if (!found.operation) {
      return context.sendJson(found.pathMatched ? 405 : 404, { message: `no operation ${request.method} ${request.path}` },
        { 'x-vlrn-errortype': 'UnknownOperationException' });
    }
    if (settings.failWith && (settings.failWith.times ?? 1) > 0) {
      const { name, times } = settings.failWith;
      if (times !== undefined) settings.failWith.times = times - 1;
      return fail(context, name, `configured ${name}`);
    }
    const empty = Object.entries(found.labels).find(([, value]) => value === '' || value === '.' || value === '..');
    if (empty) return fail(context, 'ValidationException', `empty path member ${empty[0]}`);
    const missing = found.requiredQuery.find((name) => !request.query.has(name));
    if (missing) return fail(context, 'ValidationException', `missing query member ${missing}`);
    const { DomainIdentifier: domainId, Identifier: id } = found.labels;
    if (found.operation === 'ListConnections') return listConnections(request, context, domainId);
    if (found.operation === 'GetConnection') return getConnection(request, context, domainId, id);
    if (found.operation === 'PostLineageEvent') return postLineageEvent(request, context, domainId);
    if (found.operation === 'GetLineageEvent') {
      const event = settings.lineageEvents.find((e) => e.domainId === domainId && e.id === id);
      if (event) return getLineageEvent(context, event);
    }
    if (found.operation === 'DeleteConnection') {
      const before = settings.connections.length;
      settings.connections = settings.connections.filter((c) => !(c.domainId === domainId && c.connectionId === id));
      if (settings.connections.length === before) return fail(context, 'ResourceNotFoundException', `Connection ${id} not found`);
      return context.sendJson(200, {});
    }
    return context.sendJson(200, {});
  },

  async control(subpath, request, context) {
    return answerSettingsControl(subpath, request, context, settings, ['connections', 'failWith']);
  },

  reset() {
    settings = defaults();
  },
};
