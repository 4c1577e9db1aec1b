// Fault switches: tests ask the service to misbehave for chosen requests. A switch matches by module name,
// target (the operation header) and path prefix (each optional) and acts on the next `times` matching
// requests (every one when `times` is 0):
//   status/body/headers   answer this instead of the real answer
//   throttle              answer the service's throttling error
//   delayMs               wait this long before answering (the wait ends when the client goes away)
//   cutAfterBytes         send the real answer's head and this many body bytes, then cut the connection
export const THROTTLING_ERROR = { __type: 'ThrottlingException', message: 'Rate exceeded' };

export class FaultSwitches {
  constructor() {
    this.switches = [];
  }

  add(entries) {
    for (const entry of entries) {
      if (typeof entry !== 'object' || entry === null) throw new TypeError('a fault switch is an object');
      this.switches.push({ ...entry, remaining: Number(entry.times ?? 1) });
    }
  }

  clear() {
    this.switches.length = 0;
  }

  // The switch that acts on this request, if any; it is used up once its count runs out.
  take(request, moduleName) {
    const index = this.switches.findIndex((s) =>
      (s.module === undefined || s.module === moduleName) &&
      (s.target === undefined || s.target === request.target) &&
      (s.path === undefined || request.path.startsWith(s.path)));
    if (index < 0) return undefined;
    const found = this.switches[index];
    if (found.remaining > 0 && --found.remaining === 0) this.switches.splice(index, 1);
    return found;
  }
}

// Waits `ms`, or less when `signal` aborts.
export function pause(ms, signal) {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, ms);
    signal?.addEventListener('abort', () => {
      clearTimeout(timer);
      resolve();
    }, { once: true });
  });
}

// Lets the head and `limit` body bytes of a response through, then closes its connection, so the client
// sees the body end early.
export function cutAfter(res, limit) {
  let sent = 0;
  let closed = false;
  const write = res.write.bind(res);
  const close = () => {
    if (closed) return;
    closed = true;
    const socket = res.socket;
    if (sent === 0) res.flushHeaders();
    setImmediate(() => socket?.end());
  };
  const pass = (chunk, encoding) => {
    if (closed) return;
    const bytes = Buffer.isBuffer(chunk) ? chunk : Buffer.from(chunk, typeof encoding === 'string' ? encoding : 'utf8');
    const room = limit - sent;
    if (room > 0) write(bytes.subarray(0, room));
    sent += Math.min(room, bytes.length);
    if (sent >= limit) close();
  };
  res.write = (chunk, encoding, callback) => {
    pass(chunk, encoding);
    if (typeof callback === 'function') callback();
    else if (typeof encoding === 'function') encoding();
    return true;
  };
  res.end = (chunk, encoding) => {
    if (chunk !== undefined && typeof chunk !== 'function') pass(chunk, encoding);
    close();
    return res;
  };
}
