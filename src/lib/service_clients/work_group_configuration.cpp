/*
 * Asks the service for one workgroup and reduces the answer to the two facts the driver needs,
 * engine version and result storage. A failed call is translated by DescribeWorkGroupFailure and
 * leaves as an exception, so a returned value always comes from a successful reply.
 */
#include "src/lib/service_clients/work_group_configuration.h"

#include "sdk/clients/lumara/lumara_client.h"
#include "sdk/clients/lumara/lumara_requests.h"
#include "sdk/clients/lumara/lumara_results.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/engine/result_transport.h"
#include "src/lib/service_clients/lumara_api_client.h"

namespace lumara::service_clients {

WorkGroupConfiguration FetchWorkGroupConfiguration(ILumaraApiClient& client, const std::string& name) {
    LOG_DEBUG("FetchWorkGroupConfiguration",
              lumara::log_part::Concat("Reading the configuration of workgroup '", name, "'"));
    Zuro::Lumara::Model::GetWorkGroupRequest request;
    request.SetWorkGroup(name);
    const Zuro::Lumara::GetWorkGroupOutcome outcome = client.GetWorkGroup(request);
    if (!outcome.IsSuccess()) {
        const auto& error = outcome.GetError();
        const WorkGroupFailure failure = DescribeWorkGroupFailure(static_cast<int32_t>(error.GetErrorType()),
                                                                  error.GetExceptionName(), error.GetMessage());
        ThrowSqlException("Failed to retrieve the configuration of workgroup '" + name + "': " + failure.description,
                          failure.sql_state);
    }
    const auto& configuration = outcome.GetResult().GetWorkGroup().GetConfiguration();
    // The version is the effective one the service reports. Storage starts as the customer's
    // bucket and changes only on the evidence below.
    WorkGroupConfiguration facts{configuration.GetEngineVersion().GetEffectiveEngineVersion(),
                                 ResultStorage::kCustomerBucket};
    // Both conditions must hold: a managed-results section that is present but not enabled still
    // means the customer's bucket.
    if (configuration.ManagedQueryResultsConfigurationHasBeenSet() &&
        configuration.GetManagedQueryResultsConfiguration().GetEnabled()) {
        facts.storage = ResultStorage::kManaged;
    }
    return facts;
}

}  // namespace lumara::service_clients
