// The query service's JSON 1.1 operations: POST with "X-Vlr-Target: VelarinLumara.<operation>", signed for
// "lumara". Executions run on the shared DuckDB engine; results are paged with continuation tokens.
//
// Control requests (unsigned), under /__control/query/:
//   POST workgroups {"name", "engine"?, "selectedEngine"?, "managedResults"?, "outputLocation"?, "state"?,
//        "description"?, "tags"?}   adds a work group or changes the fields given ("engine" null: none)
//   POST deny-catalog {"catalog", "operations"?}   refuses ListDatabases, ListTableMetadata and
//        GetTableMetadata (or the operations named) on a catalog with AccessDeniedException
//   POST catalog-type {"catalog", "type"}   the type ListDataCatalogs reports ("LEDRA" by default)
//   POST timing {"queuedMs", "runningMs", "abandonedAfterMs"?}   extra time every new execution spends queued
//        and running, and how long a queued or running one may go unasked about before it is stopped
//        (30000 by default)
//   POST kept-results {"keptResultBytes"?, "recentlyAskedMs"?, "resultIdleMs"?}   how many bytes of finished
//        results are kept, how long one asked about that no client has read to its end stays past that budget,
//        and how long one nobody asks about is kept at all (768 MiB, 10000 and 300000 by default; the fields
//        given are changed); answers the limits, with how many results are kept and how many bytes they hold
//        ("results", "bytes")
//   GET  executions   every execution as GetQueryExecution describes it
import { errorBody, lumaraService, resetLumaraService } from '../lumara/lumara_service.mjs';
import { ResultRows } from '../lumara/result_rows.mjs';
import { jsonRows } from '../lumara/row_bytes.mjs';
import { ServiceError } from '../lumara/query_executions.mjs';

const TARGET_PREFIX = 'VelarinLumara.';
const JSON_11 = 'application/x-vlr-json-1.1';
const PAGE_ROWS = jsonRows('Data', 'VarCharValue', { between: ',' });

function getQueryResults({ executions }, input) {
  const execution = executions.resultOf(input.QueryExecutionId);
  const maxResults = input.MaxResults ?? 1000;
  if (!Number.isInteger(maxResults) || maxResults < 1 || maxResults > 1000) {
    throw new ServiceError('InvalidRequestException',
      `1 validation error detected: Value '${maxResults}' at 'maxResults' failed to satisfy constraint: ` +
      'Member must have value less than or equal to 1000');
  }
  const rows = new ResultRows(executions, execution);
  const start = rows.position(input.NextToken);
  const end = start + maxResults;
  const token = rows.token(end);
  executions.resultRead(execution, { toTheEnd: token === undefined });
  // The page's JSON text, its rows written directly as bytes.
  return new PreparedJson(rows.rowBytes(start, end, PAGE_ROWS, {
    before: `{"UpdateCount":${execution.updateCount},"ResultSet":{"Rows":[`,
    after: `],"ResultSetMetadata":${JSON.stringify({ ColumnInfo: rows.columnInfo() })}}` +
      `${token === undefined ? '' : `,"NextToken":${JSON.stringify(token)}`}}`,
  }));
}

// An answer already written as JSON text (its UTF-8 bytes).
class PreparedJson {
  constructor(bytes) {
    this.text = bytes;
  }
}

function workGroupNamed({ workGroups }, name) {
  const group = workGroups.get(name);
  if (!group) throw new ServiceError('InvalidRequestException', `WorkGroup ${name} is not found.`);
  return group;
}

function listTagsForResource({ workGroups }, input) {
  const prefix = workGroups.resourceName('');
  const resource = input.ResourceQRID;
  const group = typeof resource === 'string' && resource.startsWith(prefix)
    ? workGroups.get(resource.slice(prefix.length)) : undefined;
  if (!group) throw new ServiceError('InvalidRequestException', `The resource ${resource} does not exist.`);
  const tags = Object.entries(group.tags).map(([Key, Value]) => ({ Key, Value }));
  const start = input.NextToken ? Number(input.NextToken) : 0;
  const size = input.MaxResults ?? 100;
  if (!Number.isInteger(start) || start < 0 || !Number.isInteger(size) || size < 1) {
    throw new ServiceError('InvalidRequestException', 'The NextToken or MaxResults is not valid.');
  }
  const next = start + size < tags.length ? String(start + size) : undefined;
  return { Tags: tags.slice(start, start + size), NextToken: next };
}

const OPERATIONS = {
  StartQueryExecution: async ({ executions }, input) => ({
    QueryExecutionId: (await executions.startAndAnswer(input)).id,
  }),
  GetQueryExecution: ({ executions }, input) => ({ QueryExecution: executions.describe(executions.get(input.QueryExecutionId)) }),
  StopQueryExecution: ({ executions }, input) => {
    executions.stop(input.QueryExecutionId);
    return {};
  },
  GetQueryResults: getQueryResults,
  GetWorkGroup: (service, input) => ({ WorkGroup: service.workGroups.describe(workGroupNamed(service, input.WorkGroup)) }),
  ListDataCatalogs: ({ catalogs }, input) => catalogs.listDataCatalogs(input),
  ListDatabases: ({ catalogs }, input) => catalogs.listDatabases(input),
  ListTableMetadata: ({ catalogs }, input) => catalogs.listTableMetadata(input),
  GetTableMetadata: ({ catalogs }, input) => catalogs.getTableMetadata(input),
  ListTagsForResource: listTagsForResource,
};

function parseInput(body) {
  const text = body.toString('utf8');
  if (text.trim() === '') return {};
  let input;
  try {
    input = JSON.parse(text);
  } catch {
    throw new ServiceError('SerializationException', 'Start of structure or map found where not expected.');
  }
  if (typeof input !== 'object' || input === null || Array.isArray(input)) {
    throw new ServiceError('SerializationException', 'Start of structure or map found where not expected.');
  }
  return input;
}

function controlInput(request) {
  return JSON.parse(request.body.toString('utf8') || '{}');
}

export default {
  name: 'query',

  claims(request) {
    return request.method === 'POST' && typeof request.target === 'string' && request.target.startsWith(TARGET_PREFIX);
  },

  signingService() {
    return 'lumara';
  },

  async handle(request, context) {
    const operation = OPERATIONS[request.target.slice(TARGET_PREFIX.length)];
    try {
      if (!operation) {
        throw new ServiceError('UnknownOperationException', `The operation ${request.target} is not supported.`);
      }
      const output = await operation(lumaraService(context.engine), parseInput(request.body), context);
      if (output instanceof PreparedJson) return context.send(200, output.text, { 'content-type': JSON_11 });
      return context.sendJson(200, output);
    } catch (error) {
      if (!(error instanceof ServiceError)) throw error;
      return context.sendJson(error.status, errorBody(error.type, error.message));
    }
  },

  async control(subpath, request, context) {
    const service = lumaraService(context.engine);
    if (request.method === 'POST' && subpath === 'workgroups') {
      return context.sendJson(200, { WorkGroup: service.workGroups.describe(service.workGroups.put(controlInput(request))) });
    }
    if (request.method === 'POST' && subpath === 'deny-catalog') {
      const { catalog, operations } = controlInput(request);
      service.catalogs.deny(catalog, operations);
      return context.sendJson(200, {});
    }
    if (request.method === 'POST' && subpath === 'catalog-type') {
      const { catalog, type } = controlInput(request);
      service.catalogs.setType(catalog, type);
      return context.sendJson(200, {});
    }
    if (request.method === 'POST' && subpath === 'timing') {
      const { queuedMs = 0, runningMs = 0, abandonedAfterMs = service.executions.timing.abandonedAfterMs } =
        controlInput(request);
      service.executions.timing = {
        queuedMs: Number(queuedMs), runningMs: Number(runningMs), abandonedAfterMs: Number(abandonedAfterMs),
      };
      return context.sendJson(200, {});
    }
    if (request.method === 'POST' && subpath === 'kept-results') {
      const limits = service.executions.limits;
      for (const [name, value] of Object.entries(controlInput(request))) {
        if (!Object.hasOwn(limits, name) || !Number.isFinite(value) || value < 0) {
          return context.sendJson(400, errorBody('InvalidRequestException',
            `${name} is not a limit of kept results, or not a number of 0 or more`));
        }
        limits[name] = value;
      }
      service.executions.dropIdleResults();
      const { kept } = service.executions;
      return context.sendJson(200, { ...limits, results: kept.size, bytes: kept.bytes });
    }
    if (request.method === 'GET' && subpath === 'executions') {
      const executions = [...service.executions.executions.values()].map((e) => service.executions.describe(e));
      return context.sendJson(200, { QueryExecutions: executions });
    }
    return context.sendJson(404, errorBody('ResourceNotFoundException', `no query control ${subpath}`));
  },

  reset() {
    resetLumaraService();
  },
};
