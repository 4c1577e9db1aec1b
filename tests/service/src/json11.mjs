// The JSON 1.1 protocol: the operation is named by the "X-Vlr-Target" header ("<Service>.<Operation>")
// and the body is a JSON object. Until the real operations arrive, every operation answers with what it
// was asked, so a test sees the request as the service parsed it.
export function handleJson11(req, body) {
  const target = req.headers['x-vlr-target'];
  if (req.method !== 'POST' || !target) {
    return { status: 400, body: { __type: 'UnknownOperationException', message: 'missing X-Vlr-Target' } };
  }
  let input;
  try {
    input = body.length === 0 ? {} : JSON.parse(body.toString('utf8'));
  } catch {
    return { status: 400, body: { __type: 'SerializationException', message: 'body is not JSON' } };
  }
  return { status: 200, body: { operation: target.split('.').pop(), input } };
}
