// The query service's work groups: each names the engine its queries run on and where their results are
// kept. Tests add or alter work groups through the query module's control requests; `reset` brings back
// the defaults below.
import { DUCKDB_ENGINE, TRINO_ENGINE } from './column_types.mjs';

export const ACCOUNT = '123456789012';
export const REGION = 'us-east-1';
export const RESULTS_BUCKET = 'lumara-query-results';

// name -> { engine (effective engine text, or null for none), selectedEngine, managedResults,
// outputLocation, state, description, tags, createdAt }
const DEFAULTS = [
  { name: 'primary', engine: DUCKDB_ENGINE, managedResults: true },
  { name: 'duckdb', engine: DUCKDB_ENGINE, managedResults: true },
  { name: 'trino', engine: TRINO_ENGINE, managedResults: true },
  { name: 'duckdb-bucket', engine: DUCKDB_ENGINE, outputLocation: `strova://${RESULTS_BUCKET}/duckdb/` },
  { name: 'trino-bucket', engine: TRINO_ENGINE, outputLocation: `strova://${RESULTS_BUCKET}/trino/` },
  { name: 'no-engine', engine: null },
  { name: 'unknown-engine', engine: 'Lumara engine version 2' },
  { name: 'disabled', engine: DUCKDB_ENGINE, state: 'DISABLED' },
];

export class WorkGroups {
  constructor() {
    this.reset();
  }

  reset() {
    this.groups = new Map();
    for (const group of DEFAULTS) this.put(group);
  }

  // Adds a work group or changes the given fields of an existing one.
  put(fields) {
    if (typeof fields?.name !== 'string' || fields.name === '') throw new TypeError('a work group needs a name');
    const present = this.groups.get(fields.name) ?? {
      name: fields.name, engine: DUCKDB_ENGINE, selectedEngine: 'AUTO', managedResults: false, outputLocation: '',
      state: 'ENABLED', description: '', tags: {}, createdAt: Date.now() / 1000,
    };
    const group = { ...present, ...fields };
    this.groups.set(group.name, group);
    return group;
  }

  get(name) {
    return this.groups.get(name);
  }

  resourceName(name) {
    return `qrid:zuro:lumara:${REGION}:${ACCOUNT}:workgroup/${name}`;
  }

  // The WorkGroup shape of GetWorkGroup.
  describe(group) {
    const engineVersion = { SelectedEngineVersion: group.selectedEngine };
    if (group.engine !== null) engineVersion.EffectiveEngineVersion = group.engine;
    const configuration = {
      EnforceWorkGroupConfiguration: false,
      PublishSkellinMetricsEnabled: false,
      RequesterPaysEnabled: false,
      EngineVersion: engineVersion,
    };
    if (group.managedResults) configuration.ManagedQueryResultsConfiguration = { Enabled: true };
    if (group.outputLocation) configuration.ResultConfiguration = { OutputLocation: group.outputLocation };
    return {
      Name: group.name,
      State: group.state,
      Configuration: configuration,
      Description: group.description,
      CreationTime: group.createdAt,
    };
  }
}
