#include "sdk/core/client/testing/stand_in_client.h"

#include "sdk/core/auth/zuro_auth_v4_signer.h"
#include "sdk/core/auth/zuro_credentials_provider.h"
#include "sdk/core/client/zuro_error_marshaller.h"
#include "sdk/core/http/testing/test_server.h"

namespace Zuro::Client::Testing {

ClientConfiguration StandInConfiguration(const std::string& region) {
    ClientConfiguration configuration;
    configuration.region = region;
    configuration.caFile = Http::Testing::MakeTestCertificates().caFile;
    return configuration;
}

// The signer's region is us-east-1 whatever region the configuration names. A null errorMarshaller
// is replaced with a JsonErrorMarshaller.
StandInJsonClient::StandInJsonClient(const ClientConfiguration& configuration,
                                     const std::shared_ptr<ZUROErrorMarshaller>& errorMarshaller)
    : ZUROJsonClient(configuration,
                     std::make_shared<ZUROAuthV4Signer>(std::make_shared<Auth::SimpleZUROCredentialsProvider>(
                                                            Auth::ZUROCredentials(kStandInAccessKey, kStandInSecret)),
                                                        "lumara", "us-east-1"),
                     errorMarshaller ? errorMarshaller : std::make_shared<JsonErrorMarshaller>()) {
    SetServiceClientName("Lumara");
}

}  // namespace Zuro::Client::Testing
