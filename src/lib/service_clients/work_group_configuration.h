#pragma once

#include <cstdint>
#include <string>

class ILumaraApiClient;
enum class ResultStorage : int32_t;

namespace lumara::service_clients {

// What a work group's configuration tells the driver: the engine that runs its queries, as the service
// names it, and where it keeps query results.
struct WorkGroupConfiguration {
    std::string engine_version;
    ResultStorage storage;
};

// How a failed GetWorkGroup reads in the connect diagnostic.
struct WorkGroupFailure {
    std::string description;
    std::string sql_state;
};

// From the SDK error type, exception name and message of the failed call: permission problems are 28000,
// an unreachable or refusing service 08001, a time-out HYT00.
WorkGroupFailure DescribeWorkGroupFailure(int32_t error_type, const std::string& exception_name,
                                          const std::string& message);

// Reads the work group's configuration with GetWorkGroup. A failure is an SqlException "Failed to retrieve
// the configuration of workgroup '<name>': " with the description and SQLSTATE of DescribeWorkGroupFailure.
WorkGroupConfiguration FetchWorkGroupConfiguration(ILumaraApiClient& client, const std::string& name);

}  // namespace lumara::service_clients
