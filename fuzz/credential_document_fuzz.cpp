// Fuzz target for the JSON credentials documents that credential sources answer with (container and machine
// endpoints, credential processes, identity pools, certificate exchanges): the input is read as a document
// under each source's member names and expiration form, as a whole document and under a root member.
#include "runtime/auth/auth.h"
#include "runtime/auth/credential_documents.h"
#include "runtime/common/allocator.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

using Zuro::Crt::Auth::JsonCredentialsOptions;
using Format = JsonCredentialsOptions::ExpirationFormat;

const bool kLibraryStarted = [] {
    zuro_auth_library_init(zuro_default_allocator());
    return true;
}();

JsonCredentialsOptions Options(Format format, const char* secretName, const char* tokenName, const char* rootName) {
    JsonCredentialsOptions options;
    options.secretAccessKeyName = secretName;
    options.tokenName = tokenName;
    options.expirationName = "Expiration";
    options.accountIdName = "AccountId";
    options.rootObjectName = rootName;
    options.expirationFormat = format;
    options.tokenRequired = format != Format::Iso8601;
    options.expirationRequired = true;
    return options;
}

const JsonCredentialsOptions kForms[] = {
    Options(Format::Iso8601, "SecretAccessKey", "Token", nullptr),
    Options(Format::EpochSeconds, "SecretKey", "SessionToken", "Credentials"),
    Options(Format::EpochMilliseconds, "SecretAccessKey", "Token", nullptr),
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const JsonCredentialsOptions& options : kForms) {
        (void)Zuro::Crt::Auth::CredentialsFromJsonDocument(nullptr, text, options);
    }
    return 0;
}
