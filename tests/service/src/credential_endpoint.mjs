// What the unsigned credential endpoints (instance metadata, container agent) share: the expiry their
// documents carry and their control requests.

// An expiry one hour ahead, in the whole-second form the documents use.
export function inAnHour() {
  return new Date(Date.now() + 3600 * 1000).toISOString().replace(/\.\d{3}Z$/, 'Z');
}

// "configure" (POST) copies the named keys of the posted object into the settings; "requests" (GET) lists
// what arrived.
export function answerSettingsControl(subpath, request, context, settings, keys) {
  if (subpath === 'configure' && request.method === 'POST') {
    const changes = JSON.parse(request.body.toString('utf8') || '{}');
    for (const key of keys) {
      if (key in changes) settings[key] = changes[key];
    }
    return context.sendJson(200, { ok: true });
  }
  if (subpath === 'requests' && request.method === 'GET') return context.sendJson(200, settings.requests);
  return context.send(404, '');
}
