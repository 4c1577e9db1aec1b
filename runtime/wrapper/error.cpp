#include "runtime/wrapper/error.h"

#include "runtime/common/error.h"

namespace Zuro::Crt {

int LastError() {
    return zuro_last_error();
}

int LastErrorOrUnknown() {
    return zuro_last_error_or_unknown();
}

const char* ErrorDebugString(int errorCode) {
    return zuro_error_debug_str(errorCode);
}

}  // namespace Zuro::Crt
