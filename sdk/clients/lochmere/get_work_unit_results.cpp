// The one operation of the lake-permission client whose frame is not generated: it goes to the "data-" host
// of the endpoint and hands the reply body over unread.
#include "sdk/clients/lochmere/get_work_unit_results.h"

#include "sdk/clients/lochmere/lochmere_client.h"
#include "sdk/clients/lochmere/lochmere_requests.h"
#include "sdk/core/auth/zuro_auth_v4_signer.h"
#include "sdk/core/client/json_model.h"
#include "sdk/core/client/service_operation.h"
#include "sdk/core/endpoint/zuro_endpoint.h"
#include "sdk/core/http/uri.h"
#include "sdk/core/utils/logging/log_macros.h"

#include <optional>

namespace Zuro::Lochmere {

namespace Model {

GetWorkUnitResultsResult::GetWorkUnitResultsResult(VelarinWebServiceResult<Utils::Stream::ResponseStream>&& result) {
    *this = std::move(result);
}

GetWorkUnitResultsResult& GetWorkUnitResultsResult::operator=(
    VelarinWebServiceResult<Utils::Stream::ResponseStream>&& result) {
    m_httpResponseCode = result.GetResponseCode();
    m_resultStream = result.TakeOwnershipOfPayload();
    m_resultStreamHasBeenSet = true;
    Client::JsonModel::ReadRequestId(result.GetHeaderValueCollection(), m_requestId, m_requestIdHasBeenSet);
    return *this;
}

}  // namespace Model

namespace {
constexpr char kOperation[] = "GetWorkUnitResults";
constexpr char kHostPrefix[] = "data-";
}  // namespace

GetWorkUnitResultsOutcome LochmereClient::GetWorkUnitResults(const Model::GetWorkUnitResultsRequest& request) const {
    // The frame's log tags and span carry the operation's own name, whatever the request answers.
    const Client::OperationContext context{kOperation,         GetServiceClientName(), m_isInitialized,
                                           m_operationsInFlight, m_shutdownSignal,      m_shutdownLock,
                                           m_endpointProvider.get(), GetTelemetryProvider().get()};
    std::optional<StreamOutcome> sent;
    auto refusal = Client::RunServiceOperation(context, request, nullptr, [&](const Endpoint::ZUROEndpoint& resolved) {
        Endpoint::ZUROEndpoint endpoint = resolved;
        if (auto invalid = AppendHostPrefix(endpoint, kHostPrefix)) {
            ZURO_LOGSTREAM_ERROR(GetServiceName(), invalid->GetMessage());
            sent.emplace(std::move(*invalid));
            return;
        }
        endpoint.AccessURI().AddPathSegments(std::string("/") + kOperation);
        // The signer, its region and service come from the endpoint's auth scheme where it names them.
        sent.emplace(MakeRequestWithUnparsedResponse(endpoint, request, Http::HttpMethod::HTTP_POST,
                                                     Client::SIGV4_SIGNER));
    });
    if (refusal) return GetWorkUnitResultsOutcome(std::move(*refusal));
    if (!sent->IsSuccess()) return GetWorkUnitResultsOutcome(sent->GetError());
    return GetWorkUnitResultsOutcome(Model::GetWorkUnitResultsResult(sent->GetResultWithOwnership()));
}

}  // namespace Zuro::Lochmere
