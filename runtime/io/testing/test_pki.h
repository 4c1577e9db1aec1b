#pragma once

#include <gtest/gtest.h>

#include <string>

#include "runtime/testing/external_tools.h"

// Certificates for TLS tests, made by the openssl command in a private folder: a CA; certificates it signs
// for "localhost" and 127.0.0.1 named server, client and revoked (the last listed in the CA's CRL, crl.pem);
// a second CA, other_ca, without a CRL, and its certificate other for the same names; and a self-signed
// stranger no one trusts. Each has its key in <name>.key beside <name>.pem (EC P-256, PEM). ca_with_crl.pem
// holds the CA and its CRL, two_cas_one_crl.pem both CAs and the first one's CRL.
namespace runtime_testing {

class TestPki {
public:
    TestPki();
    TestPki(const TestPki&) = delete;
    TestPki& operator=(const TestPki&) = delete;

    bool Made() const { return made_; }
    std::string Path(const std::string& file) const { return folder_.path() + "/" + file; }
    std::string Read(const std::string& file) const;

private:
    TempDir folder_;
    bool made_ = false;
};

// A test suite whose tests share one set of the certificates, made when the suite starts.
class TestPkiSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { pki_ = new TestPki(); }
    static void TearDownTestSuite() {
        delete pki_;
        pki_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(pki_->Made()); }

    static inline TestPki* pki_ = nullptr;
};

}  // namespace runtime_testing
