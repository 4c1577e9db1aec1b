/*
 * Answers each compression request with a logged error and a failed result, and maps an algorithm
 * to the name used in that log line.
 */
#include "sdk/core/client/request_compression.h"

#include "sdk/core/utils/logging/log_macros.h"

#include <istream>

namespace Zuro::Client {

const char* CompressionAlgorithmName(CompressionAlgorithm algorithm) {
    return algorithm == CompressionAlgorithm::GZIP ? "gzip" : "";
}

CompressedBody RequestCompression::CompressRequest(std::shared_ptr<std::iostream> body,
                                                   CompressionAlgorithm algorithm) {
    ZURO_LOGSTREAM_ERROR("RequestCompression", "Compress request requested in runtime without support: "
                                                   << CompressionAlgorithmName(algorithm));
    // Drops only this function's share of the stream; a caller that kept its own pointer can still
    // send it.
    body.reset();
    return {};
}

}  // namespace Zuro::Client
