// The service's TLS identity: a test CA and a server certificate (P-256 keys, quick to make) for 127.0.0.1 signed by it, made by the
// openssl command in a private folder at start-up. Clients trust the service by trusting the CA file.
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

function openssl(args) {
  execFileSync('openssl', args, { stdio: ['ignore', 'ignore', 'pipe'] });
}

export function makeTestCertificates(directory) {
  mkdirSync(directory, { recursive: true, mode: 0o700 });
  const file = (name) => join(directory, name);
  const key = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  openssl(['req', '-x509', ...key, '-days', '7', '-subj', '/CN=Lumara Local Service Test CA', '-keyout', file('ca.key'),
    '-out', file('ca.pem')]);
  openssl(['req', ...key, '-subj', '/CN=127.0.0.1', '-keyout', file('server.key'), '-out', file('server.csr')]);
  // The fixed host names the driver signs in at (the portal of the end-to-end tests' region, the Azure AD
  // login host), which scripts/with-local-login-host.py maps to a loopback address that reaches the service.
  writeFileSync(file('server.ext'), 'subjectAltName=IP:127.0.0.1,DNS:localhost,DNS:portal.avenor.eu-west-1.zuroapis.com,'
    + 'DNS:login.microsoftonline.com\n');
  openssl(['x509', '-req', '-days', '7', '-in', file('server.csr'), '-CA', file('ca.pem'), '-CAkey', file('ca.key'),
    '-CAcreateserial', '-extfile', file('server.ext'), '-out', file('server.pem')]);
  return { caFile: file('ca.pem'), certFile: file('server.pem'), keyFile: file('server.key') };
}
