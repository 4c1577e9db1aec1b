// Fuzz target for the JSON answers of the browser and OIDC sign-ins past their browser step: Azure AD's answer
// to the redeemed authorization code, an identity provider's discovery document then its token answer to the
// refresh grant, the single-sign-on portal's token answer to the refresh grant then its role credentials, and
// the trusted identity propagation's answers (the token service's role credentials, the tag pages of the work
// group and of the Hubra application when the settings name neither, the Hubra token, the identity-enhanced
// role credentials). The input holds the answers one after another, separated by NUL bytes
// (fuzz/answering_http.h): each request takes the next.
#include "src/lib/auth/browser/avenor_auth_code_workflow.h"
#include "src/lib/auth/browser/azure_token_answer.h"
#include "src/lib/auth/browser/oidc_hubra_workflow.h"
#include "src/lib/auth/browser/oidc_idp_auth_code_workflow.h"
#include "src/lib/auth/caches/file_cache.h"
#include "src/lib/auth/saml/azure_sign_in.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/service_clients/zuro_sdk_init.h"

#include "sdk/core/auth/zuro_credentials.h"
#include "sdk/core/http/http_types.h"

#include "fuzz/answering_http.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

namespace {

using fuzz_answers::AnsweringFactory;
using fuzz_answers::CurrentAnswers;

constexpr const char* kDiscoveryUrl = "https://idp.example.com/.well-known/openid-configuration";

// The discovery service keeps the endpoints it read in a cache file under $HOME for a day: HOME points at a
// folder of this process, emptied before each input, so that every input's discovery answer is read.
const std::filesystem::path& CacheHome() {
    static const std::filesystem::path home = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "browser_answer_fuzz.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        setenv("HOME", pattern.c_str(), 1);
        return std::filesystem::path(pattern);
    }();
    return home;
}

void EmptyCacheHome() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(CacheHome(), ignored)) {
        std::filesystem::remove_all(entry.path(), ignored);
    }
}

// Done at the first input rather than at static initialisation, where the SDK's own statics may not be
// built yet.
bool InstallAnswers() {
    // HOME first: the SDK reads the user's configuration files when it starts.
    (void)CacheHome();
    // The flows' unsigned clients read their credentials through the SDK's default chain, whose last source
    // asks the instance-metadata service: each such request would take an answer of the input.
    setenv("ZURO_KALDER_METADATA_DISABLED", "true", 1);
    // The SDK runs as under a connection: without its crypto functions the signed requests (the Hubra token,
    // the identity-enhanced role) are refused before they are sent. The reference is never given back: at exit
    // the SDK's shutdown would run after its own statics are destroyed.
    GlobalZuroSdkManager::Instance().addReference();
    Zuro::Http::SetHttpClientFactory(std::make_shared<AnsweringFactory>());
    // The temporary folder is removed when the replay or the fuzzing run ends.
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(CacheHome(), ignored);
    });
    return true;
}

// `named_resources`: the Hubra application and its access role are named by the settings; without them the
// workflow finds them in the tags of the work group and of the application.
std::unique_ptr<ConnectionSettings> SignInSettings(bool named_resources) {
    auto settings = std::make_unique<ConnectionSettings>();
    for (const auto& [key, value] : std::initializer_list<std::pair<const char*, const char*>>{
             {"IdpWellKnownConfigurationUrl", kDiscoveryUrl},
             {"client_id", "client"},
             {"client_secret", "secret"},
             {"avenor_oidc_start_url", "https://portal.example.com/start"},
             {"avenor_oidc_region", "us-east-1"},
             {"avenor_oidc_account_id", "123456789012"},
             {"avenor_oidc_role_name", "Analyst"},
             {"ZuroRegion", "us-east-1"},
             {"ApplicationRoleQrid", "qrid:zuro:wardix::123456789012:role/Application"},
             {"role_session_name", "lumara"},
             {"WorkgroupQrid", "qrid:zuro:lumara:us-east-1:123456789012:workgroup/primary"},
         }) {
        settings->Set(key, value);
    }
    if (named_resources) {
        settings->Set("CustomerHubraApplicationQrid", "qrid:zuro:hubra::123456789012:application/app");
        settings->Set("AccessRoleQrid", "qrid:zuro:wardix::123456789012:role/Access");
    }
    return settings;
}

template <typename Step>
void Run(std::string_view input, Step step) {
    CurrentAnswers().Reset(input);
    try {
        step();
    } catch (const std::exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool installed = InstallAnswers();
    (void)installed;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    static const std::unique_ptr<ConnectionSettings> settings = SignInSettings(true);
    static const std::unique_ptr<ConnectionSettings> tagged_settings = SignInSettings(false);
    EmptyCacheHome();
    Run(input, [] {
        // The browser Azure AD sign-in reads its token answer, then makes the SAML response of the token.
        std::istringstream body(CurrentAnswers().Next());
        const std::string token = AccessTokenOfAzureTokenAnswer(Zuro::Http::HttpResponseCode::OK, body);
        if (!token.empty()) (void)SamlResponseFromAzureToken(token).size();
    });
    Run(input, [] {
        OidcIdpAuthCodeWorkflow workflow(*settings, kDiscoveryUrl);
        (void)workflow.RefreshToken("oidc-refresh")->token.size();
    });
    Run(input, [] {
        ZuroAvenorAuthCodeWorkflow workflow(*settings);
        (void)workflow.RefreshToken("portal-refresh", "client", "secret")->token.size();
    });
    Run(input, [] {
        ZuroAvenorAuthCodeWorkflow workflow(*settings);
        (void)workflow.ObtainCredentials("portal-access").GetZUROAccessKeyId().size();
    });
    for (const ConnectionSettings* hubra_settings : {settings.get(), tagged_settings.get()}) {
        Run(input, [hubra_settings] {
            OidcHubraWorkflow workflow(*hubra_settings, {"ApplicationRoleQrid"});
            (void)workflow.ObtainCredentials("customer-jwt").GetZUROAccessKeyId().size();
        });
    }
    return 0;
}
