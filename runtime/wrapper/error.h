#pragma once

namespace Zuro::Crt {

// The calling thread's last runtime error code, and the printable description of a code.
int LastError();
// The last error code, or the runtime's unknown error when none was raised.
int LastErrorOrUnknown();
const char* ErrorDebugString(int errorCode);
// True for a TLS refusal of a peer whose certificate no trusted authority signed.
bool IsUntrustedCertificateError(int errorCode);

}  // namespace Zuro::Crt
