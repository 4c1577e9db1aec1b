// Fault switches: tests ask the service to misbehave for chosen requests. A switch matches by module name,
// target (the operation header) and path prefix (each optional) and acts on the next `times` matching
// requests (every one when `times` is 0):
//   status/body/headers   answer this instead of the real answer
//   throttle              answer the service's throttling error
//   delayMs               wait this long before answering (the wait ends when the client goes away)
//   cutAfterBytes         send the real answer's head and this many body bytes, then cut the connection
//   holdAfterBytes        send the real answer's head and this many body bytes, then send nothing more and
//                         keep the connection open until the client goes away
//   trickleBytes, trickleMs  send the real answer `trickleBytes` bytes (default 1) every `trickleMs` ms
//   untilClose            send the real answer without a length or chunks ("Connection: close"): its body ends
//                         where the connection closes (with the TLS closure alert, as every close of the service)
//   cutAfterLines         send the real answer's head and this many whole lines of its body, then drop the
//                         connection without the TLS closure alert, as a connection cut on the way does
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

// Takes over a response's writes: every chunk written goes to onChunk as bytes, and the end (with its last
// chunk, if any, passed first) to onEnd. Returns the response's own write and end.
function interceptWrites(res, onChunk, onEnd) {
  const write = res.write.bind(res);
  const end = res.end.bind(res);
  const take = (chunk, encoding) =>
    onChunk(Buffer.isBuffer(chunk) ? chunk : Buffer.from(chunk, typeof encoding === 'string' ? encoding : 'utf8'));
  res.write = (chunk, encoding, callback) => {
    take(chunk, encoding);
    if (typeof callback === 'function') callback();
    else if (typeof encoding === 'function') encoding();
    return true;
  };
  res.end = (chunk, encoding) => {
    if (chunk !== undefined && typeof chunk !== 'function') take(chunk, encoding);
    onEnd();
    return res;
  };
  return { write, end };
}

// Lets the head and `limit` body bytes of a response through, then closes its connection, so the client
// sees the body end early.
export function cutAfter(res, limit) {
  let sent = 0;
  let closed = false;
  const close = () => {
    if (closed) return;
    closed = true;
    const socket = res.socket;
    if (sent === 0) res.flushHeaders();
    setImmediate(() => socket?.end());
  };
  const { write } = interceptWrites(res, (bytes) => {
    if (closed) return;
    const room = limit - sent;
    if (room > 0) write(bytes.subarray(0, room));
    sent += Math.min(room, bytes.length);
    if (sent >= limit) close();
  }, close);
}

// Lets the head and `lines` whole lines of a response's body through, then drops its connection: the TCP
// connection closes with no TLS closure alert before it.
export function cutAfterLines(res, lines) {
  let left = lines;
  let unwritten = 0;
  let dropping = false;
  // Once what went before is written: a socket destroyed at once would lose it too.
  const dropWhenWritten = () => {
    if (dropping && unwritten === 0) res.socket?.destroy();
  };
  const { write } = interceptWrites(res, (bytes) => {
    if (dropping) return;
    let end = 0;
    while (left > 0 && end < bytes.length) {
      const lineFeed = bytes.indexOf(0x0a, end);
      end = lineFeed < 0 ? bytes.length : lineFeed + 1;
      if (lineFeed >= 0) left -= 1;
    }
    unwritten += 1;
    write(bytes.subarray(0, end), () => {
      unwritten -= 1;
      dropWhenWritten();
    });
    dropping = left === 0;
  }, () => {
    dropping = true;
    dropWhenWritten();
  });
}

// Lets the head and `limit` body bytes of a response through, then holds the rest back without ending the
// response, so the client sees a body that is still arriving.
export function holdAfter(res, limit) {
  let sent = 0;
  const { write } = interceptWrites(res, (bytes) => {
    const room = limit - sent;
    if (room > 0) write(bytes.subarray(0, room));
    else if (!res.headersSent) res.flushHeaders();
    sent += Math.max(0, Math.min(room, bytes.length));
  }, () => {
    if (!res.headersSent) res.flushHeaders();
  });
}

// Sends what the response writes `bytesPerTick` bytes every `tickMs` milliseconds, head included, so that the
// client keeps receiving and never waits long enough for a per-read time-out.
export function trickle(res, bytesPerTick, tickMs) {
  const queue = [];
  let ending = false;
  let timer = null;
  const tick = () => {
    timer = null;
    if (res.destroyed) return;
    let room = bytesPerTick;
    while (room > 0 && queue.length > 0) {
      const piece = queue[0].subarray(0, room);
      write(piece);
      room -= piece.length;
      queue[0] = queue[0].subarray(piece.length);
      if (queue[0].length === 0) queue.shift();
    }
    if (queue.length > 0) timer = setTimeout(tick, tickMs);
    else if (ending) end();
  };
  const { write, end } = interceptWrites(res, (bytes) => {
    queue.push(bytes);
    timer ??= setTimeout(tick, tickMs);
  }, () => {
    ending = true;
    timer ??= setTimeout(tick, tickMs);
  });
  res.on('close', () => clearTimeout(timer));
}
