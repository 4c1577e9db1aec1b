#pragma once

#include "sdk/core/auth/zuro_credentials.h"

#include <mutex>

namespace Zuro::Auth {

// Where signers take their credentials from, once per signature. A provider that has none answers empty
// credentials, which the signers treat as an anonymous request.
class ZUROCredentialsProvider {
public:
    virtual ~ZUROCredentialsProvider() = default;
    virtual ZUROCredentials GetZUROCredentials() = 0;
};

// Fixed keys given by the caller.
class SimpleZUROCredentialsProvider : public ZUROCredentialsProvider {
public:
    explicit SimpleZUROCredentialsProvider(ZUROCredentials credentials) : m_credentials(std::move(credentials)) {}
    ZUROCredentials GetZUROCredentials() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_credentials;
    }

private:
    std::mutex m_mutex;
    ZUROCredentials m_credentials;
};

// No credentials: every request goes out unsigned.
class AnonymousZUROCredentialsProvider : public ZUROCredentialsProvider {
public:
    ZUROCredentials GetZUROCredentials() override { return {}; }
};

}  // namespace Zuro::Auth
