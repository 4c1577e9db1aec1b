#pragma once

namespace Zuro::Client {

// How a request body is compressed before it is sent; this build carries no compressor, so every request
// answers NONE.
enum class CompressionAlgorithm { NONE = 0, GZIP = 1 };

}  // namespace Zuro::Client
