// The object store's buckets and objects. Object bodies live as files in a temporary folder (one file per
// object, named by a counter, so any key is kept byte for byte whatever it holds); their keys, sizes and
// metadata are held here, sorted by key for listings.
import { createHash } from 'node:crypto';
import { closeSync, mkdtempSync, openSync, rmSync, ftruncateSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const DEFAULT_REGION = 'us-east-1';

// Where the store's folder is made: in LUMARA_OBJECT_STORE_DIR when it names one (start.sh names the service's
// state folder, so that what a killed service could not remove is found and removed by stop.sh, the next start
// and scripts/remove.sh), else in the temporary folder.
function newStoreFolder() {
  return mkdtempSync(join(process.env.LUMARA_OBJECT_STORE_DIR || tmpdir(), 'lumara-object-store-'));
}

export class Buckets {
  constructor() {
    this.folder = newStoreFolder();
    this.nextFile = 0;
    this.buckets = new Map();
  }

  // Forgets every bucket and object and removes their files.
  clear() {
    rmSync(this.folder, { recursive: true, force: true });
    this.folder = newStoreFolder();
    this.buckets = new Map();
  }

  create(name, { region = DEFAULT_REGION, express = false } = {}) {
    const bucket = this.buckets.get(name) ?? { name, objects: new Map() };
    Object.assign(bucket, { region, express });
    this.buckets.set(name, bucket);
    return bucket;
  }

  get(name) {
    return this.buckets.get(name);
  }

  newFile() {
    this.nextFile += 1;
    return join(this.folder, `object-${this.nextFile}`);
  }

  // Stores a body (a Buffer) under a key, replacing what the key held.
  put(bucket, key, body, { contentType = 'binary/octet-stream', metadata = {} } = {}) {
    const file = this.newFile();
    writeFileSync(file, body);
    return this.record(bucket, key, file, body.length, `"${createHash('md5').update(body).digest('hex')}"`,
      contentType, metadata);
  }

  // An object of a given length whose bytes are all zero, held by a sparse file: large objects cost no disk.
  putSparse(bucket, key, size) {
    const file = this.newFile();
    const fd = openSync(file, 'w');
    try {
      ftruncateSync(fd, size);
    } finally {
      closeSync(fd);
    }
    return this.record(bucket, key, file, size, `"sparse-${size}"`, 'binary/octet-stream', {});
  }

  // Adopts a file written by someone else (a query's result) as the object under a key.
  adopt(bucket, key, file, size, contentType) {
    return this.record(bucket, key, file, size, `"${createHash('md5').update(`${file}:${size}`).digest('hex')}"`,
      contentType, {});
  }

  record(bucket, key, file, size, etag, contentType, metadata) {
    const previous = bucket.objects.get(key);
    if (previous) rmSync(previous.file, { force: true });
    const object = { key, file, size, etag, contentType, metadata, lastModified: new Date() };
    bucket.objects.set(key, object);
    return object;
  }

  delete(bucket, key) {
    const object = bucket.objects.get(key);
    if (object) rmSync(object.file, { force: true });
    bucket.objects.delete(key);
  }

  // The objects whose keys begin with `prefix` and sort after `after`, in byte order of their keys.
  list(bucket, prefix, after) {
    const keyOrder = (a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b));
    return [...bucket.objects.keys()]
      .filter((key) => key.startsWith(prefix) && (after === undefined || keyOrder(key, after) > 0))
      .sort(keyOrder)
      .map((key) => bucket.objects.get(key));
  }
}

let shared;

// The one store of the service, shared by the object-store module and the query executions that write
// result objects into it.
export function sharedBuckets() {
  shared ??= new Buckets();
  return shared;
}

// Removes the store's files; the service calls it as it ends, so no run leaves object bodies behind.
export function removeSharedBuckets() {
  if (shared) rmSync(shared.folder, { recursive: true, force: true });
  shared = undefined;
}
