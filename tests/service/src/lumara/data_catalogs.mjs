// The query service's view of the data catalogs: DuckDB's attached databases are the catalogs, their
// schemas the databases, their tables and views the tables. Column types are given in the catalog's own
// spelling. Tests can deny the catalog operations on a catalog and set a catalog's type.
import { quoteLiteral } from '../duckdb_engine.mjs';
import { catalogTypeName, parseDuckDbTypeText } from './column_types.mjs';
import { ServiceError } from './query_executions.mjs';
import { ACCOUNT, REGION } from './work_groups.mjs';

const HIDDEN_CATALOGS = ['memory', 'system', 'temp'];
const HIDDEN_SCHEMAS = ['information_schema', 'pg_catalog'];
const PAGE_LIMITS = { ListDataCatalogs: [2, 50], ListDatabases: [1, 50], ListTableMetadata: [1, 50] };

export class DataCatalogs {
  constructor(engine) {
    this.engine = engine;
    this.reset();
  }

  reset() {
    this.denied = new Map();
    this.types = new Map();
    this.invalidate();
  }

  // Forgets what was read of the catalogs; called after every statement that may have changed them.
  invalidate() {
    this.readings = new Map();
  }

  // What `read` answers, read once until the next invalidation (DuckDB's catalog functions scan every table
  // and column of the database, so reading them again for every page would make long listings crawl).
  cached(key, read) {
    const name = JSON.stringify(key);
    if (!this.readings.has(name)) {
      const reading = read();
      reading.catch(() => this.readings.delete(name));
      this.readings.set(name, reading);
    }
    return this.readings.get(name);
  }

  // Refuses `operations` (all four catalog operations when none are named) on a catalog.
  deny(catalog, operations = ['ListDatabases', 'ListTableMetadata', 'GetTableMetadata']) {
    this.denied.set(catalog, new Set(operations));
  }

  setType(catalog, type) {
    this.types.set(catalog, type);
  }

  checkAllowed(operation, catalog) {
    if (this.denied.get(catalog)?.has(operation)) {
      throw new ServiceError('AccessDeniedException',
        `User: qrid:zuro:wardix::${ACCOUNT}:user/local-test is not authorized to perform: lumara:${operation} on ` +
        `resource: qrid:zuro:lumara:${REGION}:${ACCOUNT}:datacatalog/${catalog}`);
    }
  }

  catalogNames() {
    return this.cached(['catalogs'], () => this.readCatalogNames());
  }

  async readCatalogNames() {
    const rows = await this.engine.query(
      `SELECT database_name AS name FROM duckdb_databases() WHERE NOT internal
         AND database_name NOT IN (${HIDDEN_CATALOGS.map(quoteLiteral).join(', ')}) ORDER BY database_name`);
    return rows.map((row) => row.name);
  }

  async requireCatalog(catalog) {
    if (typeof catalog !== 'string' || !(await this.catalogNames()).includes(catalog)) {
      throw new ServiceError('MetadataException', `Catalog ${catalog} not found.`);
    }
  }

  schemaNames(catalog) {
    return this.cached(['schemas', catalog], () => this.readSchemaNames(catalog));
  }

  async readSchemaNames(catalog) {
    const rows = await this.engine.query(
      `SELECT schema_name AS name FROM duckdb_schemas()
        WHERE database_name = ${quoteLiteral(catalog)} AND NOT internal
          AND schema_name NOT IN (${HIDDEN_SCHEMAS.map(quoteLiteral).join(', ')})
        ORDER BY schema_name`);
    const tables = await this.allTables();
    // An empty "main" is DuckDB's default schema, not one the catalog was given.
    return rows.map((row) => row.name)
      .filter((name) => name !== 'main' || tables.get(`${catalog}\n${name}`)?.length > 0);
  }

  // Every table and view of a schema with its columns.
  async tablesOf(catalog, schema) {
    return (await this.allTables()).get(`${catalog}\n${schema}`) ?? [];
  }

  // Every table and view of every catalog, by "catalog\nschema". DuckDB's catalog functions scan every
  // table and column of every attached database whatever they are asked for, so one reading serves all
  // schemas; a large catalog is then read once, not once per schema listed.
  allTables() {
    return this.cached(['tables'], () => this.readAllTables());
  }

  async readAllTables() {
    const tables = await this.engine.query(
      `SELECT database_name AS catalog, schema_name AS schema, table_name AS name, 'BASE TABLE' AS kind
         FROM duckdb_tables()
       UNION ALL SELECT database_name, schema_name, view_name, 'VIEW' FROM duckdb_views() WHERE NOT internal
       ORDER BY catalog, schema, name`);
    const columns = await this.engine.query(
      `SELECT database_name AS catalog, schema_name AS schema, table_name AS tbl, column_index AS position,
              column_name AS name, data_type AS type FROM duckdb_columns()`);
    // Many columns share a few type texts: each is parsed once.
    const typeNames = new Map();
    const catalogType = (text) => {
      if (!typeNames.has(text)) typeNames.set(text, catalogTypeName(parseDuckDbTypeText(text)));
      return typeNames.get(text);
    };
    const byTable = new Map(tables.map((table) => [`${table.catalog}\n${table.schema}\n${table.name}`, []]));
    for (const column of columns) {
      byTable.get(`${column.catalog}\n${column.schema}\n${column.tbl}`)
        ?.push({ position: Number(column.position), Name: column.name, Type: catalogType(column.type) });
    }
    const bySchema = new Map();
    for (const table of tables) {
      const key = `${table.catalog}\n${table.schema}`;
      if (!bySchema.has(key)) bySchema.set(key, []);
      const tableColumns = byTable.get(`${key}\n${table.name}`).sort((a, b) => a.position - b.position);
      bySchema.get(key).push({
        Name: table.name,
        CreateTime: 1704067200,
        LastAccessTime: 0,
        TableType: table.kind === 'VIEW' ? 'VIRTUAL_VIEW' : 'EXTERNAL_TABLE',
        Columns: tableColumns.map(({ Name, Type }) => ({ Name, Type })),
        PartitionKeys: [],
        Parameters: {},
      });
    }
    return bySchema;
  }

  // One page of a listing: [items, NextToken or undefined].
  page(operation, input, items) {
    const [low, high] = PAGE_LIMITS[operation];
    const size = input.MaxResults ?? high;
    if (!Number.isInteger(size) || size < low || size > high) {
      throw new ServiceError('InvalidRequestException',
        `1 validation error detected: Value '${size}' at 'maxResults' failed to satisfy constraint: ` +
        `Member must have value between ${low} and ${high}`);
    }
    let start = 0;
    if (input.NextToken !== undefined) {
      start = Number(Buffer.from(String(input.NextToken), 'base64url').toString('utf8').replace(`${operation}/`, ''));
      if (!Number.isInteger(start) || start < 0 || start > items.length) {
        throw new ServiceError('InvalidRequestException', 'The NextToken is not valid.');
      }
    }
    const end = start + size;
    return [items.slice(start, end), end < items.length ? Buffer.from(`${operation}/${end}`).toString('base64url') : undefined];
  }

  // Catalogs whose name holds "/" live below a parent in the Ledra catalog service, which lists them; the
  // query service's own listing leaves them out (its other operations still answer for them).
  async listDataCatalogs(input) {
    const summaries = (await this.catalogNames()).filter((name) => !name.includes('/')).map((name) => ({
      CatalogName: name, Type: this.types.get(name) ?? 'LEDRA', Status: 'CREATE_COMPLETE',
    }));
    const [page, next] = this.page('ListDataCatalogs', input, summaries);
    return { DataCatalogsSummary: page, NextToken: next };
  }

  async listDatabases(input) {
    this.checkAllowed('ListDatabases', input.CatalogName);
    await this.requireCatalog(input.CatalogName);
    const databases = (await this.schemaNames(input.CatalogName)).map((name) => ({ Name: name, Parameters: {} }));
    const [page, next] = this.page('ListDatabases', input, databases);
    return { DatabaseList: page, NextToken: next };
  }

  async requireSchema(catalog, schema) {
    await this.requireCatalog(catalog);
    if (typeof schema !== 'string' || !(await this.schemaNames(catalog)).includes(schema)) {
      throw new ServiceError('MetadataException', `Database ${schema} not found in catalog ${catalog}.`);
    }
  }

  async listTableMetadata(input) {
    this.checkAllowed('ListTableMetadata', input.CatalogName);
    await this.requireSchema(input.CatalogName, input.DatabaseName);
    const expression = input.Expression ?? '';
    // Every page of a listing asks with the same expression: the schema is filtered once for all of them.
    const tables = await (expression === ''
      ? this.tablesOf(input.CatalogName, input.DatabaseName)
      : this.cached(['matching', input.CatalogName, input.DatabaseName, expression],
        () => this.tablesMatching(input.CatalogName, input.DatabaseName, expression)));
    const [page, next] = this.page('ListTableMetadata', input, tables);
    return { TableMetadataList: page, NextToken: next };
  }

  async tablesMatching(catalog, schema, expression) {
    let filter;
    try {
      filter = new RegExp(`^(?:${expression})$`);
    } catch {
      throw new ServiceError('InvalidRequestException', `Expression ${expression} is not a valid pattern.`);
    }
    return (await this.tablesOf(catalog, schema)).filter((table) => filter.test(table.Name));
  }

  async getTableMetadata(input) {
    this.checkAllowed('GetTableMetadata', input.CatalogName);
    await this.requireSchema(input.CatalogName, input.DatabaseName);
    const table = (await this.tablesOf(input.CatalogName, input.DatabaseName)).find((t) => t.Name === input.TableName);
    if (!table) {
      throw new ServiceError('MetadataException',
        `Table ${input.TableName} not found in database ${input.DatabaseName} of catalog ${input.CatalogName}.`);
    }
    return { TableMetadata: table };
  }
}
