// The state shared by the query service's modules (JSON operations and results stream): work groups,
// query executions and the catalog view, made on first use over the shared engine.
import { QueryExecutions } from './query_executions.mjs';
import { WorkGroups } from './work_groups.mjs';
import { DataCatalogs } from './data_catalogs.mjs';
import { removeResultObject, writeResultObject } from '../strova/result_objects.mjs';

let shared;

export function lumaraService(engine) {
  if (!shared) {
    const workGroups = new WorkGroups();
    const catalogs = new DataCatalogs(engine);
    shared = {
      workGroups,
      executions: new QueryExecutions(engine, workGroups, () => catalogs.invalidate(), writeResultObject,
        removeResultObject),
      catalogs,
      reset() {
        workGroups.reset();
        this.executions.reset();
        this.catalogs.reset();
      },
    };
  }
  return shared;
}

export function resetLumaraService() {
  shared?.reset();
}

// The service's error body.
export function errorBody(type, message) {
  return { __type: type, Message: message };
}
