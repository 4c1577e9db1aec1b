// Query executions of the query service: each moves QUEUED, RUNNING, then SUCCEEDED, FAILED or CANCELLED,
// running its statement on the shared DuckDB engine. Finished results (and their result objects) are kept
// within a budget of bytes (kept_results.mjs), so that large results do not pile up: benchmarks and test
// runs share the service on small machines.
import { randomUUID } from 'node:crypto';
import { classifyStatement, bindParameters, ParameterMismatch, reportsRowCount } from './statements.mjs';
import { DUCKDB_ENGINE, TRINO_ENGINE } from './column_types.mjs';
import { translateTrinoLiterals } from './trino_literals.mjs';
import { DEFAULT_CATALOG, DEFAULT_SCHEMA } from '../sample_database.mjs';
import { pause } from '../faults.mjs';
import { KeptResults } from './kept_results.mjs';

// Finished results are kept up to `keptResultBytes` in all (the newest one whatever its size): a
// 1,000,000-row result of the sample table holds about 80 MB in the engine. A result asked about within
// `recentlyAskedMs` stays past the budget: the driver asks about a running query at least every 5 seconds
// and reads its result once it saw it finish. Clients read a result again (a resumed stream, a second fetch)
// soon after the first time, not minutes later: one nobody asked about for `resultIdleMs` is let go as well.
const KEPT_RESULTS = Object.freeze({
  keptResultBytes: 768 * 1024 * 1024, recentlyAskedMs: 10000, resultIdleMs: 5 * 60 * 1000,
});
const ENGINES = new Set([DUCKDB_ENGINE, TRINO_ENGINE]);
// How long the start call waits for its execution before answering. A statement that is done by then (a
// short query) is already finished when the client first asks for its state, instead of costing the
// client a whole polling interval; a longer one is answered while it is still queued or running.
const START_ANSWER_WAIT_MS = 50;
// A queued or running execution that no client asked about for this long (its state, its results, a stop)
// is stopped: its client went away (an isql ended with Ctrl-C), and DuckDB would otherwise run it to its end.
// The driver asks at least every 5 seconds while it waits.
const ABANDONED_AFTER_MS = 30000;

// A refusal of a request, answered with HTTP 400 and the service's error body.
export class ServiceError extends Error {
  constructor(type, message, status = 400) {
    super(message);
    this.type = type;
    this.status = status;
  }
}

// The error category and type the service reports for an engine failure, from DuckDB's error class.
function engineFailure(error) {
  const message = String(error?.message ?? error).trim();
  const [, kind] = /^([A-Za-z ]+) Error:/.exec(message) ?? [];
  const errorType = { Parser: 1006, Catalog: 1500, Binder: 1501 }[kind] ?? 1000;
  return { ErrorCategory: 2, ErrorType: errorType, Retryable: false, ErrorMessage: message };
}

// A result location given by a caller names a folder; the result objects go inside it.
function outputFolder(location) {
  if (!location) return '';
  return location.endsWith('/') ? location : `${location}/`;
}

function seconds(ms) {
  return ms / 1000;
}

export class QueryExecutions {
  // `catalogsChanged` is called after every statement that is not a query, as it may have changed tables;
  // `storeResult` (executions, execution) writes the result object of a finished execution that has an
  // output location, before the execution is reported finished (noting its size in the execution's
  // `resultObjectBytes`), and `dropStoredResult` (executions, execution) removes it again once the result is
  // no longer kept.
  constructor(engine, workGroups, catalogsChanged = () => {}, storeResult = async () => {},
    dropStoredResult = () => {}) {
    this.engine = engine;
    this.workGroups = workGroups;
    this.catalogsChanged = catalogsChanged;
    this.storeResult = storeResult;
    this.dropStoredResult = dropStoredResult;
    // `reset()` sets the limits.
    this.kept = new KeptResults({}, (execution) => this.dropResult(execution));
    this.sweep = setInterval(() => this.dropIdleResults(), 10000);
    this.sweep.unref();
    this.reset();
  }

  // What is kept of finished results: `keptResultBytes`, `recentlyAskedMs` and `resultIdleMs`.
  get limits() {
    return this.kept.limits;
  }

  reset() {
    for (const execution of this.executions?.values() ?? []) execution.abort.abort();
    this.executions = new Map();
    this.byToken = new Map();
    this.kept.clear();
    Object.assign(this.kept.limits, KEPT_RESULTS);
    // Extra time an execution spends queued and running, so that tests can watch the states go by, and how
    // long one may go unasked about.
    this.timing = { queuedMs: 0, runningMs: 0, abandonedAfterMs: ABANDONED_AFTER_MS };
  }

  // Starts an execution as the start call does: answers it once it finished or START_ANSWER_WAIT_MS
  // passed, whichever comes first.
  async startAndAnswer(input) {
    const execution = this.start(input);
    let timer;
    const waited = new Promise((resolve) => {
      timer = setTimeout(resolve, START_ANSWER_WAIT_MS);
    });
    await Promise.race([execution.settled, waited]);
    clearTimeout(timer);
    return execution;
  }

  // Starts an execution of a StartQueryExecution input; answers the execution (an earlier one for a
  // repeated client request token).
  start(input) {
    const query = input.QueryString;
    if (typeof query !== 'string' || query.trim() === '') {
      throw new ServiceError('InvalidRequestException',
        "1 validation error detected: Value null at 'queryString' failed to satisfy constraint: Member must not be null");
    }
    const groupName = input.WorkGroup ?? 'primary';
    const group = this.workGroups.get(groupName);
    if (!group) throw new ServiceError('InvalidRequestException', `WorkGroup ${groupName} is not found.`);
    if (group.state !== 'ENABLED') throw new ServiceError('InvalidRequestException', `WorkGroup ${groupName} is disabled.`);
    const parameters = input.ExecutionParameters ?? [];
    if (!Array.isArray(parameters) || parameters.some((p) => typeof p !== 'string')) {
      throw new ServiceError('InvalidRequestException', 'ExecutionParameters must be a list of strings.');
    }
    let sql;
    try {
      sql = parameters.length > 0 ? bindParameters(query, parameters) : query;
    } catch (error) {
      if (error instanceof ParameterMismatch) throw new ServiceError('InvalidRequestException', error.message);
      throw error;
    }
    const context = {
      Catalog: input.QueryExecutionContext?.Catalog || DEFAULT_CATALOG,
      Database: input.QueryExecutionContext?.Database || DEFAULT_SCHEMA,
    };
    const token = input.ClientRequestToken;
    const signature = JSON.stringify([query, groupName, context, parameters]);
    if (token && this.byToken.has(token)) {
      const earlier = this.executions.get(this.byToken.get(token));
      if (earlier && earlier.signature !== signature) {
        throw new ServiceError('InvalidRequestException',
          'Idempotent parameters do not match: a request with this ClientRequestToken was made with other parameters.');
      }
      if (earlier) return earlier;
    }
    const requested = typeof input.EngineVersion === 'string' && input.EngineVersion !== '' ? input.EngineVersion : undefined;
    const effectiveEngine = ENGINES.has(requested) ? requested : group.engine ?? DUCKDB_ENGINE;
    const execution = {
      id: randomUUID(),
      query,
      sql: effectiveEngine === TRINO_ENGINE ? translateTrinoLiterals(sql) : sql,
      signature,
      parameters,
      workGroup: groupName,
      context,
      selectedEngine: requested ?? group.selectedEngine,
      engine: effectiveEngine,
      outputPrefix: group.managedResults ? '' : outputFolder(input.ResultConfiguration?.OutputLocation || group.outputLocation),
      ...classifyStatement(sql),
      state: 'QUEUED',
      stateChangeReason: '',
      error: undefined,
      submittedAt: Date.now(),
      startedAt: undefined,
      completedAt: undefined,
      result: undefined,
      resultBytes: undefined,
      updateCount: 0,
      reused: false,
      abort: new AbortController(),
      askedAt: Date.now(),
      abandoned: false,
      // Resolves once the execution reached its final state.
      settled: Promise.resolve(),
    };
    const reuse = input.ResultReuseConfiguration?.ResultReuseByAgeConfiguration;
    const reusable = reuse?.Enabled ? this.reusable(signature, Number(reuse.MaxAgeInMinutes ?? 60)) : undefined;
    this.executions.set(execution.id, execution);
    if (token) this.byToken.set(token, execution.id);
    if (reusable) {
      Object.assign(execution, {
        state: 'SUCCEEDED', result: reusable.result, resultBytes: reusable.resultBytes,
        updateCount: reusable.updateCount, reused: true,
        statementType: reusable.statementType, substatementType: reusable.substatementType,
        startedAt: execution.submittedAt, completedAt: execution.submittedAt,
      });
      this.keep(execution);
    } else {
      execution.settled = this.run(execution);
    }
    return execution;
  }

  reusable(signature, maxAgeMinutes) {
    const oldest = Date.now() - maxAgeMinutes * 60000;
    return this.kept.executions().findLast((e) => e.signature === signature && e.state === 'SUCCEEDED' &&
      e.completedAt >= oldest && e.result !== undefined);
  }

  async run(execution) {
    const { signal } = execution.abort;
    const { abandonedAfterMs } = this.timing;
    const watch = setInterval(() => {
      if (Date.now() - execution.askedAt < abandonedAfterMs) return;
      execution.abandoned = true;
      execution.abort.abort();
    }, Math.min(1000, abandonedAfterMs));
    watch.unref();
    try {
      await pause(this.timing.queuedMs, signal);
      await new Promise(setImmediate);
      signal.throwIfAborted();
      execution.state = 'RUNNING';
      execution.startedAt = Date.now();
      const result = await this.engine.run(execution.sql, {
        signal, catalog: execution.context.Catalog, schema: execution.context.Database,
      });
      await pause(this.timing.runningMs, signal);
      signal.throwIfAborted();
      Object.assign(execution, classifyStatement(execution.sql, result.statementType));
      if (execution.substatementType !== 'SELECT') this.catalogsChanged();
      execution.result = result;
      execution.updateCount = reportsRowCount(execution) ? this.rowCountOf(result) : 0;
      await this.storeResult(this, execution);
      signal.throwIfAborted();
      this.finish(execution, 'SUCCEEDED');
      this.keep(execution);
    } catch (error) {
      this.catalogsChanged();
      if (execution.abandoned) {
        this.finish(execution, 'CANCELLED',
          `Query was cancelled: no client asked about it for ${seconds(abandonedAfterMs)} seconds`);
      } else if (signal.aborted) {
        this.finish(execution, 'CANCELLED', 'Query was cancelled by user');
      } else {
        execution.error = engineFailure(error);
        this.finish(execution, 'FAILED', execution.error.ErrorMessage);
      }
    } finally {
      clearInterval(watch);
    }
  }

  // DuckDB answers a data change with one "Count" cell.
  rowCountOf(result) {
    if (result.rowCount === 1 && result.columns.length === 1 && result.columns[0].name === 'Count') {
      return Number(result.slice(0, 1)[0][0]);
    }
    return result.rowsChanged;
  }

  finish(execution, state, reason = '') {
    if (execution.state === 'SUCCEEDED' || execution.state === 'FAILED' || execution.state === 'CANCELLED') return;
    execution.state = state;
    execution.stateChangeReason = reason;
    execution.completedAt = Date.now();
    execution.startedAt ??= execution.completedAt;
  }

  // What a result holds counts its rows, its result object and the chunk its readers keep at hand. An
  // execution whose result is reused shares the earlier one's rows, and counts them again: the earlier
  // execution may be let go first.
  keep(execution) {
    const { result } = execution;
    execution.resultBytes ??= result.byteCounts.total;
    this.kept.keep(execution, execution.resultBytes + (execution.resultObjectBytes ?? 0) + result.cachedBytes);
    result.onCachedBytes = (change) => this.kept.resize(execution, change);
  }

  dropResult(execution) {
    execution.result = undefined;
    this.dropStoredResult(this, execution);
    this.collectDroppedResults();
  }

  // DuckDB frees a result's memory only when the garbage collector finalizes its object, and the collector
  // does not see that memory: left to itself it lets gigabytes of dropped results pile up behind a small
  // heap. With the collector exposed (start.sh runs node with --expose-gc), a full collection follows the
  // drops of a turn of the event loop.
  collectDroppedResults() {
    if (typeof globalThis.gc !== 'function' || this.collectionPending) return;
    this.collectionPending = true;
    setImmediate(() => {
      this.collectionPending = false;
      globalThis.gc();
    });
  }

  // Lets go of the results nobody asked about for the idle time, and of those kept past the budget while they
  // were read or asked about within the last moments, once those moments passed.
  dropIdleResults(now = Date.now()) {
    this.kept.trim(now);
  }

  get(id) {
    if (typeof id !== 'string' || id === '') {
      throw new ServiceError('InvalidRequestException',
        "1 validation error detected: Value null at 'queryExecutionId' failed to satisfy constraint: Member must not be null");
    }
    const execution = this.executions.get(id);
    if (!execution) throw new ServiceError('InvalidRequestException', `QueryExecution ${id} was not found`);
    return this.asked(execution);
  }

  // A client asked about an execution (its state, its result, its result object): its kept result goes last.
  asked(execution) {
    this.kept.asked(execution);
    return execution;
  }

  // Stops a queued or running execution (its statement is interrupted); a finished one stays as it is.
  stop(id) {
    const execution = this.get(id);
    if (execution.state === 'QUEUED' || execution.state === 'RUNNING') {
      execution.abort.abort();
      this.finish(execution, 'CANCELLED', 'Query was cancelled by user');
    }
    return execution;
  }

  // The finished result of an execution, or the service's refusal to give it.
  resultOf(id) {
    const execution = this.get(id);
    if (execution.state === 'QUEUED' || execution.state === 'RUNNING') {
      throw new ServiceError('InvalidRequestException', `Query has not yet finished. Current state: ${execution.state}`);
    }
    if (execution.state !== 'SUCCEEDED') {
      throw new ServiceError('InvalidRequestException',
        `Query did not finish successfully. Final query state: ${execution.state}\n${execution.stateChangeReason}`);
    }
    if (execution.result === undefined) {
      throw new ServiceError('InvalidRequestException', `The results of query ${id} are no longer available`);
    }
    return execution;
  }

  // A client was given a part of a succeeded execution's result at once (a page), the last part or not. The
  // execution is one `resultOf` just gave, as is the one of `startReading`.
  resultRead(execution, { toTheEnd }) {
    this.kept.read(execution, { toTheEnd });
  }

  // A read of a succeeded execution's result that lasts (a stream of it): the result is kept until the
  // read's `end({ toTheEnd })`, and the bytes given to its `hold(bytes)` count as the result's.
  startReading(execution) {
    return this.kept.startReading(execution);
  }

  // Where the result object of an execution is kept: none for managed results; a text object for utility
  // and data-definition statements, a CSV object otherwise.
  outputLocation(execution) {
    if (!execution.outputPrefix) return '';
    const textual = execution.statementType !== 'DML';
    return `${execution.outputPrefix}${execution.id}${textual ? '.txt' : '.csv'}`;
  }

  // Whether the rows of a result begin with a row of column names.
  hasHeaderRow(execution) {
    if (reportsRowCount(execution)) return false;
    const location = this.outputLocation(execution);
    if (location !== '') return !location.endsWith('.txt');
    if (execution.statementType === 'UTILITY') return execution.engine === DUCKDB_ENGINE;
    return true;
  }

  // The QueryExecution shape of GetQueryExecution.
  describe(execution) {
    const status = { State: execution.state, SubmissionDateTime: seconds(execution.submittedAt) };
    if (execution.completedAt !== undefined) status.CompletionDateTime = seconds(execution.completedAt);
    if (execution.stateChangeReason) status.StateChangeReason = execution.stateChangeReason;
    if (execution.error) status.LumaraError = execution.error;
    const finished = execution.completedAt ?? Date.now();
    const queued = (execution.startedAt ?? finished) - execution.submittedAt;
    const resultConfiguration = {};
    const location = this.outputLocation(execution);
    if (location) resultConfiguration.OutputLocation = location;
    const described = {
      QueryExecutionId: execution.id,
      Query: execution.query,
      StatementType: execution.statementType,
      ResultConfiguration: resultConfiguration,
      ResultReuseConfiguration: { ResultReuseByAgeConfiguration: { Enabled: false } },
      QueryExecutionContext: execution.context,
      Status: status,
      Statistics: {
        EngineExecutionTimeInMillis: finished - (execution.startedAt ?? finished),
        DataScannedInBytes: 0,
        TotalExecutionTimeInMillis: finished - execution.submittedAt,
        QueryQueueTimeInMillis: queued,
        ServicePreProcessingTimeInMillis: 0,
        QueryPlanningTimeInMillis: 0,
        ServiceProcessingTimeInMillis: 0,
        ResultReuseInformation: { ReusedPreviousResult: execution.reused },
      },
      WorkGroup: execution.workGroup,
      EngineVersion: { SelectedEngineVersion: execution.selectedEngine, EffectiveEngineVersion: execution.engine },
      SubstatementType: execution.substatementType,
    };
    if (execution.parameters.length > 0) described.ExecutionParameters = execution.parameters;
    if (!execution.substatementType) delete described.SubstatementType;
    return described;
  }
}
