#pragma once

namespace Zuro::Crt {

// The calling thread's last runtime error code, and the printable description of a code.
int LastError();
const char* ErrorDebugString(int errorCode);

}  // namespace Zuro::Crt
