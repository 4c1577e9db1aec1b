// The Ledra catalog service's JSON 1.1 operations the driver falls back to when the query service denies a
// catalog: POST with "X-Vlr-Target: ZUROLedra.<operation>", signed for "ledra". It reads the same DuckDB
// catalog as the query service; a catalog whose name holds "/" is a sub-catalog that GetCatalogs lists.
//
// Control requests (unsigned), under /__control/catalog_service/:
//   POST deny {"catalog", "operations"?}   refuses GetDatabases, GetTables and GetTable (or the operations
//        named, GetCatalogs included) on a catalog with AccessDeniedException
//   POST page-size {"size"}   the default page size of every listing (100 unless set)
//   POST wide-catalog {"catalog"?, "schema"?, "tables"?, "columns"?}   attaches a catalog (default
//        "wide_catalog") with one schema (default "wide") of `tables` tables (default 10000) named t_00000 ...
//        of `columns` columns (default 20) each, for benchmarks of large listings; a second call keeps it;
//        the answer comes once the catalog has been read for listings
//
// Every other operation of the client's interface (the service description in
// tools/model_gen/services/ledra.json lists them with the keys of their results) is checked generically: its
// body must be a JSON object; it answers a canned object holding every top-level key of its result, each with
// a value of the key's kind.
import { readFileSync } from 'node:fs';
import { errorBody, lumaraService } from '../lumara/lumara_service.mjs';
import { ServiceError } from '../lumara/query_executions.mjs';
import { quoteLiteral } from '../duckdb_engine.mjs';
import { ACCOUNT, REGION } from '../lumara/work_groups.mjs';

const TARGET_PREFIX = 'ZUROLedra.';
const SERVICE_DESCRIPTION = new URL('../../../../tools/model_gen/services/ledra.json', import.meta.url);
// The table whose description carries a pending change: a status whose details hold the table as the change
// would make it, whose own status holds the next change, three levels deep.
export const PENDING_CHANGE_TABLE = 'pending_change';
const STATUS_CHAIN_DEPTH = 3;
const DEFAULT_PAGE_SIZE = 100;
const MAX_PAGE_SIZE = 1000;

// The catalog a request names: its own name, or the account number, ":" and the name.
export function catalogNameOf(catalogId) {
  if (typeof catalogId !== 'string' || catalogId === '') return undefined;
  const colon = catalogId.indexOf(':');
  return colon < 0 ? catalogId : catalogId.slice(colon + 1);
}

// The catalog-service operations over a reader of the query service's catalog view (catalogNames,
// schemaNames, tablesOf).
export class LedraCatalogs {
  constructor(catalogs) {
    this.catalogs = catalogs;
    this.reset();
  }

  reset() {
    this.denied = new Map();
    this.pageSize = DEFAULT_PAGE_SIZE;
  }

  deny(catalog, operations = ['GetDatabases', 'GetTables', 'GetTable']) {
    this.denied.set(catalog, new Set(operations));
  }

  checkAllowed(operation, catalog) {
    if (this.denied.get(catalog)?.has(operation)) {
      throw new ServiceError('AccessDeniedException',
        `User: qrid:zuro:wardix::${ACCOUNT}:user/local-test is not authorized to perform: ledra:${operation} on ` +
        `resource: qrid:zuro:ledra:${REGION}:${ACCOUNT}:catalog/${catalog}`);
    }
  }

  // One page of a listing: [items, NextToken or undefined]. Tokens name the operation and the position.
  page(operation, input, items) {
    const size = input.MaxResults ?? this.pageSize;
    if (!Number.isInteger(size) || size < 1 || size > MAX_PAGE_SIZE) {
      throw new ServiceError('InvalidInputException', `MaxResults ${size} is not between 1 and ${MAX_PAGE_SIZE}.`);
    }
    let start = 0;
    if (input.NextToken !== undefined) {
      const text = Buffer.from(String(input.NextToken), 'base64url').toString('utf8');
      start = text.startsWith(`${operation}/`) ? Number(text.slice(operation.length + 1)) : NaN;
      if (!Number.isInteger(start) || start < 0 || start > items.length) {
        throw new ServiceError('InvalidInputException', 'The NextToken is not valid.');
      }
    }
    const end = start + size;
    return [items.slice(start, end), end < items.length ? Buffer.from(`${operation}/${end}`).toString('base64url') : undefined];
  }

  async requireCatalog(operation, catalogId) {
    const catalog = catalogNameOf(catalogId);
    if (catalog !== undefined) this.checkAllowed(operation, catalog);
    if (catalog === undefined || !(await this.catalogs.catalogNames()).includes(catalog)) {
      throw new ServiceError('EntityNotFoundException', `Catalog ${catalogId} not found.`);
    }
    return catalog;
  }

  async requireDatabase(operation, catalogId, database) {
    const catalog = await this.requireCatalog(operation, catalogId);
    if (typeof database !== 'string' || !(await this.catalogs.schemaNames(catalog)).includes(database)) {
      throw new ServiceError('EntityNotFoundException', `Database ${database} not found.`);
    }
    return catalog;
  }

  describeTable(catalog, database, table) {
    const description = {
      Name: table.Name,
      DatabaseName: database,
      CatalogId: catalog,
      TableType: table.TableType,
      StorageDescriptor: { Columns: table.Columns.map(({ Name, Type }) => ({ Name, Type })) },
      PartitionKeys: table.PartitionKeys.map(({ Name, Type }) => ({ Name, Type })),
    };
    if (table.Name === PENDING_CHANGE_TABLE) description.Status = statusChain(description, STATUS_CHAIN_DEPTH);
    return description;
  }

  async getCatalogs(input) {
    if (input.ParentCatalogId !== undefined) await this.requireCatalog('GetCatalogs', input.ParentCatalogId);
    const parent = catalogNameOf(input.ParentCatalogId);
    const subCatalogs = (await this.catalogs.catalogNames())
      .filter((name) => name.includes('/'))
      .filter((name) => parent === undefined || name.startsWith(`${parent}/`))
      .filter((name) => input.Recursive === true || !name.slice((parent ?? '').length + 1).includes('/'));
    const entries = subCatalogs.map((name) => ({
      CatalogId: `${ACCOUNT}:${name}`,
      Name: name.slice(name.lastIndexOf('/') + 1),
      ParentCatalogNames: name.split('/').slice(0, -1),
    }));
    const [page, next] = this.page('GetCatalogs', input, entries);
    return { CatalogList: page, NextToken: next };
  }

  async getDatabases(input) {
    const catalog = await this.requireCatalog('GetDatabases', input.CatalogId);
    const databases = (await this.catalogs.schemaNames(catalog)).map((name) => ({ Name: name, CatalogId: catalog }));
    const [page, next] = this.page('GetDatabases', input, databases);
    return { DatabaseList: page, NextToken: next };
  }

  async getTables(input) {
    const catalog = await this.requireDatabase('GetTables', input.CatalogId, input.DatabaseName);
    let tables = await this.catalogs.tablesOf(catalog, input.DatabaseName);
    if (input.Expression !== undefined && input.Expression !== '') {
      let filter;
      try {
        filter = new RegExp(`^(?:${input.Expression})$`);
      } catch {
        throw new ServiceError('InvalidInputException', `Expression ${input.Expression} is not a valid pattern.`);
      }
      tables = tables.filter((table) => filter.test(table.Name));
    }
    const [page, next] = this.page('GetTables', input, tables);
    return { TableList: page.map((table) => this.describeTable(catalog, input.DatabaseName, table)), NextToken: next };
  }

  async getTable(input) {
    const catalog = await this.requireDatabase('GetTable', input.CatalogId, input.DatabaseName);
    const table = (await this.catalogs.tablesOf(catalog, input.DatabaseName)).find((t) => t.Name === input.Name);
    if (!table) throw new ServiceError('EntityNotFoundException', `Table ${input.Name} not found.`);
    return { Table: this.describeTable(catalog, input.DatabaseName, table) };
  }
}

// A status of a pending change, whose details hold the table as changed; that table carries the next level.
export function statusChain(table, depth) {
  const { Status: _, ...changed } = table;
  const requestedChange = { ...changed, Description: `change ${depth}` };
  if (depth > 1) requestedChange.Status = statusChain(table, depth - 1);
  return {
    RequestedBy: 'local-test', UpdatedBy: 'local-test', RequestTime: 1700000000.5, UpdateTime: 1700000001,
    Action: 'UPDATE', State: 'IN_PROGRESS', Details: { RequestedChange: requestedChange, ViewValidations: [] },
  };
}

// A value of a member kind of the service description.
function cannedValue(kind, enums) {
  const inner = kind.slice(kind.indexOf('<') + 1, -1);
  if (kind.startsWith('enum<')) return enums[inner]?.[0] ?? 'UNKNOWN';
  if (kind.startsWith('list<')) return [];
  if (kind.startsWith('map<') || kind.startsWith('emap<') || kind.startsWith('boxed<')) return {};
  const scalars = {
    string: 'text', int32: 7, int64: 9007199254740993, double: 2.5, bool: true, timestamp: 1700000000.25,
    timestamp_text: '2024-01-02T03:04:05Z', blob: 'AAEC', document: { kept: [1, 'two', null] },
  };
  return kind in scalars ? scalars[kind] : {};
}

// operation name -> the canned answer of its result, from the service description.
export function cannedAnswers(description) {
  const answers = new Map();
  for (const [name, operation] of Object.entries(description.operations)) {
    const members = description.results[operation.result] ?? [];
    const answer = {};
    for (const member of members) {
      const [key, kind] = member.split(' ');
      answer[key] = cannedValue(kind, description.enums);
    }
    answers.set(name, answer);
  }
  return answers;
}

let canned;

function cannedAnswer(operation) {
  canned ??= cannedAnswers(JSON.parse(readFileSync(SERVICE_DESCRIPTION, 'utf8')));
  return canned.get(operation);
}

const OPERATIONS = {
  GetCatalogs: (ledra, input) => ledra.getCatalogs(input),
  GetDatabases: (ledra, input) => ledra.getDatabases(input),
  GetTables: (ledra, input) => ledra.getTables(input),
  GetTable: (ledra, input) => ledra.getTable(input),
};

let shared;

const WIDE_CATALOG_BATCH = 500;

// The catalog of a benchmark: many tables of many columns, made in batches of statements.
async function createWideCatalog(engine, { catalog = 'wide_catalog', schema = 'wide', tables = 10000, columns = 20 }) {
  const quote = (name) => `"${String(name).replaceAll('"', '""')}"`;
  const columnList = Array.from({ length: columns }, (_, i) =>
    `c_${String(i).padStart(2, '0')} ${['INTEGER', 'VARCHAR', 'DOUBLE', 'DATE', 'DECIMAL(12, 2)'][i % 5]}`).join(', ');
  // On the sample data's connection, once the sample data is made.
  await engine.ready;
  await engine.connection.run(`ATTACH IF NOT EXISTS ':memory:' AS ${quote(catalog)}`);
  await engine.connection.run(`CREATE SCHEMA IF NOT EXISTS ${quote(catalog)}.${quote(schema)}`);
  const [{ made }] = await engine.query(`SELECT count(*)::INTEGER AS made FROM duckdb_tables()
    WHERE database_name = ${quoteLiteral(catalog)} AND schema_name = ${quoteLiteral(schema)}`);
  if (made >= tables) return;
  for (let start = 0; start < tables; start += WIDE_CATALOG_BATCH) {
    const statements = [];
    for (let n = start; n < Math.min(start + WIDE_CATALOG_BATCH, tables); n += 1) {
      const table = `t_${String(n).padStart(5, '0')}`;
      statements.push(`CREATE TABLE IF NOT EXISTS ${quote(catalog)}.${quote(schema)}.${table} (${columnList});`);
    }
    await engine.connection.run(statements.join('\n'));
  }
}

function ledraCatalogs(engine) {
  shared ??= new LedraCatalogs(lumaraService(engine).catalogs);
  return shared;
}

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

export default {
  name: 'catalog_service',

  claims(request) {
    return request.method === 'POST' && typeof request.target === 'string' && request.target.startsWith(TARGET_PREFIX);
  },

  signingService() {
    return 'ledra';
  },

  async handle(request, context) {
    const name = request.target.slice(TARGET_PREFIX.length);
    const operation = OPERATIONS[name];
    try {
      if (!operation) {
        const answer = cannedAnswer(name);
        if (!answer) throw new ServiceError('UnknownOperationException', `The operation ${request.target} is not supported.`);
        parseInput(request.body);
        return context.sendJson(200, answer);
      }
      const output = await operation(ledraCatalogs(context.engine), parseInput(request.body));
      return context.sendJson(200, output);
    } catch (error) {
      if (!(error instanceof ServiceError)) throw error;
      return context.sendJson(error.status, errorBody(error.type, error.message));
    }
  },

  async control(subpath, request, context) {
    const ledra = ledraCatalogs(context.engine);
    const input = JSON.parse(request.body.toString('utf8') || '{}');
    if (request.method === 'POST' && subpath === 'deny') {
      ledra.deny(input.catalog, input.operations);
      return context.sendJson(200, {});
    }
    if (request.method === 'POST' && subpath === 'wide-catalog') {
      await createWideCatalog(context.engine, input);
      ledra.catalogs.invalidate();
      // Answers once the catalogs are read, as a service whose catalog is ready would answer its first listing:
      // every catalog's schemas and tables.
      await ledra.catalogs.allTables();
      await Promise.all((await ledra.catalogs.catalogNames()).map((name) => ledra.catalogs.schemaNames(name)));
      return context.sendJson(200, {});
    }
    if (request.method === 'POST' && subpath === 'page-size') {
      ledra.pageSize = input.size;
      return context.sendJson(200, {});
    }
    return context.sendJson(404, errorBody('ResourceNotFoundException', `no control ${subpath}`));
  },

  reset() {
    shared?.reset();
  },
};
