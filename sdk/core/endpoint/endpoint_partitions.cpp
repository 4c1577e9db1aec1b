#include "sdk/core/endpoint/endpoint_partitions.h"

#include "runtime/sdkutils/partitions.h"

namespace Zuro::Endpoint {

// The runtime keeps the one copy of the document, in static storage with its terminating zero.
const char* GetPartitionsJson() {
    return reinterpret_cast<const char*>(zuro_partitions_builtin_json().ptr);
}

}  // namespace Zuro::Endpoint
