/*
 * Satisfies the signer interface with constant answers: each signing overload ignores its
 * arguments and reports success, and each presigning overload reports failure.
 */
#pragma once

#include "sdk/core/auth/zuro_auth_signer.h"

namespace Zuro::Client {

inline constexpr char NULL_SIGNER[] = "NullSigner";

// Leaves requests unsigned; refuses to presign.
class ZURONullSigner : public ZUROAuthSigner {
public:
    using ZUROAuthSigner::SignRequest;
    bool SignRequest(Http::HttpRequest&, const char*, const char*, bool) const override { return true; }
    bool SignRequest(Http::HttpRequest&, const char*, bool) const override { return true; }
    bool SignRequest(Http::HttpRequest&, bool) const override { return true; }
    bool SignRequest(Http::HttpRequest&) const override { return true; }
    // The string reference is left unwritten, so true does not mean it now holds a signature.
    bool SignEventMessage(Utils::Event::EventMessage&, std::string&) const override { return true; }
    // False makes ZUROUrlPresigner::GeneratePresignedUrl return an empty string rather than a
    // plain address that lacks a signature.
    bool PresignRequest(Http::HttpRequest&, const char*, const char*, long long) const override { return false; }
    bool PresignRequest(Http::HttpRequest&, const char*, long long) const override { return false; }
    bool PresignRequest(Http::HttpRequest&, long long) const override { return false; }
    const char* GetName() const override { return NULL_SIGNER; }
};

}  // namespace Zuro::Client
