#pragma once

#include "sdk/core/forgel/interceptor/interceptor.h"

namespace Zuro::Client {
enum class RequestChecksumCalculation;
enum class ResponseChecksumValidation;
}  // namespace Zuro::Client

namespace forgel::client {

// Adds integrity checksums to requests and checks those the service returns with response bodies.
//
// Before signing it decides from the settings and the request object whether the request carries a
// checksum. A body known in full gets its checksum as a header; a streaming body gets a checksum object on
// the HTTP request, which the chunked body stream feeds and sends as a trailer. It also arms response
// validation: one hash object per supported response algorithm, fed by the HTTP client as the body
// arrives, and the header asking the service for checksums. Before parsing it compares the service's
// checksum with the computed one.
//
// Every pass records the settings and the algorithm used as user-agent features of the request object.
class ChecksumInterceptor : public forgel::interceptor::Interceptor {
public:
    ChecksumInterceptor(Zuro::Client::RequestChecksumCalculation requestChecksumCalculation,
                        Zuro::Client::ResponseChecksumValidation responseChecksumValidation);
    // Both settings "when_supported", as the client core builds it.
    ChecksumInterceptor();

    forgel::interceptor::ModifyRequestOutcome AdjustBeforeSigning(
        forgel::interceptor::InterceptorContext& context) override;
    forgel::interceptor::ModifyRequestOutcome AdjustBeforeSending(
        forgel::interceptor::InterceptorContext& context) override;
    forgel::interceptor::ModifyResponseOutcome AdjustBeforeParsing(
        forgel::interceptor::InterceptorContext& context) override;

private:
    Zuro::Client::RequestChecksumCalculation m_requestChecksumCalculation;
    Zuro::Client::ResponseChecksumValidation m_responseChecksumValidation;
};

}  // namespace forgel::client
