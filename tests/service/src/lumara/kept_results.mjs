// The finished results the query service keeps for its clients, within a budget of bytes. A result counts
// everything kept for it: its rows in the engine and the chunk of them kept at hand for its readers, its
// result object in the object store and the Arrow stream bytes kept while it is served. Past the budget, the
// results no client asked about for longest are let go first; never one being read, nor the newest, nor one
// a client asked about within the last moments that no client has yet read to its end (a client that saw its
// query finish reads the result next; one reading it a page at a time asks for the next page soon). A result
// nobody asked about for the idle time goes as well. The memory the process holds is no measure: it does not
// fall when results are let go, so a bound on it, once passed, would let go of every result but the newest
// after each query from then on.

// A read of a kept result under way (a stream of its rows, of its Arrow batches, of its result object): the
// result is not let go before the read ends, and bytes the reader keeps for it count as the result's own.
class Reading {
  constructor(kept, execution) {
    this.kept = kept;
    this.execution = execution;
    this.heldBytes = 0;
    this.ended = false;
  }

  hold(bytes) {
    if (this.ended) return;
    this.heldBytes += bytes;
    this.kept.resize(this.execution, bytes);
  }

  // `toTheEnd`: the reader got the result to its end (a read cut short is resumed soon).
  end({ toTheEnd = false } = {}) {
    if (this.ended) return;
    this.ended = true;
    this.kept.resize(this.execution, -this.heldBytes);
    this.kept.endReading(this.execution, toTheEnd);
  }
}

export class KeptResults {
  // `letGo` (execution) drops what is kept for an execution's result.
  constructor(limits, letGo) {
    this.limits = limits;
    this.letGo = letGo;
    this.clear();
  }

  // Forgets every kept result without letting go of them.
  clear() {
    // Execution -> { bytes, readers, readToTheEnd }, the one asked about longest ago first.
    this.entries = new Map();
    this.bytes = 0;
    this.newest = undefined;
  }

  executions() {
    return [...this.entries.keys()];
  }

  get size() {
    return this.entries.size;
  }

  keep(execution, bytes, now = Date.now()) {
    this.entries.set(execution, { bytes, readers: 0, readToTheEnd: false });
    this.bytes += bytes;
    this.newest = execution;
    this.asked(execution, now);
  }

  // A client asked about an execution: its result, if kept, goes last.
  asked(execution, now = Date.now()) {
    execution.askedAt = now;
    const entry = this.entries.get(execution);
    if (entry === undefined) return;
    this.entries.delete(execution);
    this.entries.set(execution, entry);
    this.trim(now);
  }

  // A client read a part of a result at once (a page), the last part or not. A read follows the client's
  // asking for the result, which already put it last: moving it again would only trim twice.
  read(execution, { toTheEnd }) {
    const entry = this.entries.get(execution);
    if (entry !== undefined) entry.readToTheEnd = toTheEnd;
    this.trim();
  }

  // As with `read`, the client asked for the result just before.
  startReading(execution) {
    const entry = this.entries.get(execution);
    if (entry !== undefined) {
      entry.readers += 1;
      entry.readToTheEnd = false;
    }
    this.trim();
    return new Reading(this, execution);
  }

  // A read may have lasted long, so its end counts as asking again.
  endReading(execution, toTheEnd) {
    const entry = this.entries.get(execution);
    if (entry !== undefined) {
      entry.readers -= 1;
      entry.readToTheEnd = toTheEnd;
    }
    this.asked(execution);
  }

  resize(execution, bytes) {
    const entry = this.entries.get(execution);
    if (entry === undefined) return;
    entry.bytes += bytes;
    this.bytes += bytes;
    if (bytes > 0) this.trim();
  }

  // Lets go of the results past the budget, and of those nobody asked about for the idle time.
  trim(now = Date.now()) {
    const { keptResultBytes, recentlyAskedMs, resultIdleMs } = this.limits;
    for (const [execution, entry] of this.entries) {
      const quiet = now - execution.askedAt;
      const idle = quiet >= resultIdleMs;
      if (!idle && this.bytes <= keptResultBytes) break;
      const stillWanted = execution === this.newest || (quiet < recentlyAskedMs && !entry.readToTheEnd);
      if (entry.readers > 0 || (!idle && stillWanted)) continue;
      this.entries.delete(execution);
      this.bytes -= entry.bytes;
      this.letGo(execution);
    }
  }
}
