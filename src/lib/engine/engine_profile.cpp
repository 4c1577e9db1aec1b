#include "src/lib/engine/engine_profile.h"

#include "src/lib/core/sql_exception.h"
#include "src/lib/engine/result_transport.h"

#include <array>

namespace {

using enum ResultTransportId;
using enum ResultStorage;

// Each engine's result stream answers to both names it goes by, "GetQueryResultsStream" and
// "GetQueryResultStream", so that one connection string reads the stream on every work group; the engine
// decides which stream that is (results stream here, Arrow stream on DuckDB).
constexpr std::array<TransportResolutionRow, 10> kTrinoTransportRows{{
    {"auto", kManaged, kGetQueryResultsStream, kGetQueryResults, false, false},
    {"auto", kCustomerBucket, kStrova, kGetQueryResultsStream, true, true},
    {"Strova", kManaged, kStrova, kGetQueryResults, false, false},
    {"Strova", kCustomerBucket, kStrova, kGetQueryResults, false, false},
    {"GetQueryResults", kManaged, kGetQueryResults, kGetQueryResults, false, false},
    {"GetQueryResults", kCustomerBucket, kGetQueryResults, kGetQueryResults, false, false},
    {"GetQueryResultsStream", kManaged, kGetQueryResultsStream, kGetQueryResults, false, false},
    {"GetQueryResultsStream", kCustomerBucket, kGetQueryResultsStream, kGetQueryResults, false, false},
    {"GetQueryResultStream", kManaged, kGetQueryResultsStream, kGetQueryResults, false, false},
    {"GetQueryResultStream", kCustomerBucket, kGetQueryResultsStream, kGetQueryResults, false, false},
}};

// The second "auto" row serves managed storage when the Arrow stream is not built in.
constexpr std::array<TransportResolutionRow, 8> kDuckDbTransportRows{{
    {"auto", kManaged, kGetQueryResultStream, kGetQueryResults, false, false},
    {"auto", kManaged, kGetQueryResults, kGetQueryResults, false, false},
    {"auto", kCustomerBucket, kStrova, kGetQueryResults, true, false},
    {"GetQueryResultStream", kManaged, kGetQueryResultStream, kGetQueryResults, false, false},
    {"GetQueryResultsStream", kManaged, kGetQueryResultStream, kGetQueryResults, false, false},
    {"GetQueryResults", kManaged, kGetQueryResults, kGetQueryResults, false, false},
    {"GetQueryResults", kCustomerBucket, kGetQueryResults, kGetQueryResults, false, false},
    {"Strova", kCustomerBucket, kStrova, kGetQueryResults, false, false},
}};

}  // namespace

const EngineProfile& SelectEngineProfile(EngineKind kind) {
    switch (kind) {
        case EngineKind::kTrino: {
            static const TransportResolutionTable transports(kTrinoTransportRows, true);
            // Never destroyed: a call still running when the process exits may read it.
            static const auto& profile =
                *new const EngineProfile{EngineKind::kTrino, "Lumara engine version 3", transports};
            return profile;
        }
        case EngineKind::kDuckDb: {
            static const TransportResolutionTable transports(kDuckDbTransportRows, false);
            // Never destroyed: a call still running when the process exits may read it.
            static const auto& profile = *new const EngineProfile{EngineKind::kDuckDb, "DuckDB", transports};
            return profile;
        }
    }
    ThrowSqlException(std::string("Unhandled engine version in ") + "profile selection" + ".", "HY000");
}
