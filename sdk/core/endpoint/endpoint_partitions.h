#pragma once

namespace Zuro::Endpoint {

// The platform's partitions document, compact JSON terminated by a zero byte, handed to every endpoint
// rules engine.
const char* GetPartitionsJson();

}  // namespace Zuro::Endpoint
