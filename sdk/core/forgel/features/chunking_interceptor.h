#pragma once

#include "sdk/core/forgel/interceptor/interceptor.h"

#include <cstdint>

namespace Zuro::Client {
class ClientConfiguration;
enum class HttpClientChunkedMode;
}  // namespace Zuro::Client

namespace Zuro::Http {
class HttpClient;
}  // namespace Zuro::Http

namespace forgel::client::features {

// Sends a streaming body that carries a request checksum in the "zuro-chunked" content encoding, so the
// checksum can follow the body as a trailer: before signing it announces the encoding and the trailer in
// the headers, before sending it wraps the body in the chunked body stream.
//
// Requests signed by the asymmetric signer, requests without a body or checksum object, and clients whose
// HTTP client frames such bodies itself are left as they are.
class ChunkingInterceptor : public forgel::interceptor::Interceptor {
public:
    // Blocks of the body read per chunk: from 8 KiB (smaller blocks are refused on every request) to
    // 16 MiB (larger ones would make every upload hold that much memory twice).
    static constexpr uint64_t kMinBufferSize = 8192;
    static constexpr uint64_t kMaxBufferSize = 16 * 1024 * 1024;

    ChunkingInterceptor(Zuro::Client::HttpClientChunkedMode chunkedMode, uint64_t bufferSize);
    // The SDK's own HTTP clients leave the framing to this interceptor; other clients follow the
    // configuration's chunked-body mode.
    ChunkingInterceptor(const Zuro::Client::ClientConfiguration& configuration,
                        const Zuro::Http::HttpClient& httpClient);

    forgel::interceptor::ModifyRequestOutcome AdjustBeforeSigning(
        forgel::interceptor::InterceptorContext& context) override;
    forgel::interceptor::ModifyRequestOutcome AdjustBeforeSending(
        forgel::interceptor::InterceptorContext& context) override;
    forgel::interceptor::ModifyResponseOutcome AdjustBeforeParsing(
        forgel::interceptor::InterceptorContext& context) override;

private:
    bool Applies(const forgel::interceptor::InterceptorContext& context) const;

    Zuro::Client::HttpClientChunkedMode m_chunkedMode;
    uint64_t m_bufferSize;
};

}  // namespace forgel::client::features
