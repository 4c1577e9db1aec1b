#pragma once

#include "sdk/core/client/compression_algorithm.h"

#include <iosfwd>
#include <memory>

namespace Zuro::Client {

struct CompressedBody {
    bool succeeded = false;
    std::shared_ptr<std::iostream> body;
};

class RequestCompression {
public:
    // This build carries no compressor: every request is logged and answered with a failure, so callers
    // send the body uncompressed.
    static CompressedBody CompressRequest(std::shared_ptr<std::iostream> body, CompressionAlgorithm algorithm);
};

// "gzip" for GZIP; the empty text otherwise.
const char* CompressionAlgorithmName(CompressionAlgorithm algorithm);

}  // namespace Zuro::Client
