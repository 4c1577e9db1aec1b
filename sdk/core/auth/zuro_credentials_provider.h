#pragma once

#include "sdk/core/auth/zuro_credentials.h"
#include "sdk/core/utils/threading/reader_writer_lock.h"

#include <cstdint>
#include <functional>
#include <string>

namespace Zuro::Auth {

// Why a source set up to give credentials gave none.
struct SourceFailure {
    // Its request was refused, failed or went unanswered; empty when it answered, or has nothing set up, or
    // cannot tell. Names the fault only, never a secret.
    std::string reason;
    // The refusal was the TLS check's: no authority the request trusts signed the server's certificate. The
    // user's remedy is a trust, not a retry, so a sign-in names it where "nothing answered" would mislead.
    bool untrustedCertificate = false;
};

// Where signers take their credentials from, once per signature. A provider that has none answers empty
// credentials, which the signers treat as an anonymous request.
class ZUROCredentialsProvider {
public:
    virtual ~ZUROCredentialsProvider() = default;
    virtual ZUROCredentials GetZUROCredentials() = 0;
    // True once more than refreshRateMs have passed since the last load; equality is not yet due.
    virtual bool IsTimeToRefresh(int32_t refreshRateMs);
    // Marks the provider as loaded now; caching providers load their source here.
    virtual void Reload();
    // The source's name in the chain's warnings.
    virtual const char* SourceName() const { return "given"; }
    // Why the last GetZUROCredentials gave no credentials although the source is set up to give some.
    virtual SourceFailure LastFailure() const { return {}; }

protected:
    // Runs Reload under the writer lock when isStale says so, testing again once the writer lock is held
    // because another thread may have reloaded in between. Reload never runs under the reader lock.
    void ReloadIfStale(const std::function<bool()>& isStale);

    Utils::Threading::ReaderWriterLock m_reloadLock;
    int64_t m_lastLoadedMs = 0;
};

// Fixed keys given by the caller.
class SimpleZUROCredentialsProvider : public ZUROCredentialsProvider {
public:
    explicit SimpleZUROCredentialsProvider(ZUROCredentials credentials) : m_credentials(std::move(credentials)) {}
    ZUROCredentials GetZUROCredentials() override { return m_credentials; }

private:
    const ZUROCredentials m_credentials;
};

// No credentials: every request goes out unsigned.
class AnonymousZUROCredentialsProvider : public ZUROCredentialsProvider {
public:
    ZUROCredentials GetZUROCredentials() override { return {}; }
};

}  // namespace Zuro::Auth
