/*
 * Answers which transport may carry a query's results, using the rows of an engine's table.
 * IsSupported and SupportedOptions check or list option names, with the storage optional;
 * ResolveResultTransport needs the storage and returns the first matching row or throws. All three
 * skip rows whose transport the caller's predicate rejects, and compare names without regard to
 * case. Row order therefore matters: it sets both the listing order and the preference.
 */
#include "src/lib/engine/result_transport.h"

#include "src/lib/core/case_insensitive_less.h"
#include "src/lib/core/sql_exception.h"

#include <vector>

std::string_view TransportName(ResultTransportId id) {
    switch (id) {
        case ResultTransportId::kGetQueryResults: return "GetQueryResults";
        case ResultTransportId::kGetQueryResultsStream: return "GetQueryResultsStream";
        case ResultTransportId::kStrova: return "Strova";
        case ResultTransportId::kGetQueryResultStream: return "GetQueryResultStream";
    }
    ThrowSqlException("Unhandled result transport.", "HY000");
}

std::string_view StorageName(ResultStorage storage) {
    switch (storage) {
        case ResultStorage::kManaged: return "managed";
        case ResultStorage::kCustomerBucket: return "customer-bucket";
    }
    ThrowSqlException(std::string("Unhandled result storage in ") + "storage name" + ".", "HY000");
}

namespace {

// No storage means that a row of either storage will do, for callers that don't yet have one to
// check.
bool RowServes(const TransportResolutionRow& row, std::optional<ResultStorage> storage,
               const TransportAvailability& available) {
    return available(row.transport) && (!storage || row.storage == *storage);
}

}  // namespace

bool TransportResolutionTable::IsSupported(std::string_view option, std::optional<ResultStorage> storage,
                                           const TransportAvailability& available) const {
    for (const TransportResolutionRow& row : rows_) {
        if (RowServes(row, storage, available) && CaseInsensitiveEquals(row.option_name, option)) return true;
    }
    return false;
}

std::string TransportResolutionTable::SupportedOptions(std::optional<ResultStorage> storage,
                                                       const TransportAvailability& available) const {
    std::vector<std::string_view> names;
    for (const TransportResolutionRow& row : rows_) {
        if (!RowServes(row, storage, available)) continue;
        bool seen = false;
        // Names repeat across storages and transports, so each is kept once; the scan preserves
        // table order.
        for (std::string_view name : names) seen = seen || CaseInsensitiveEquals(name, row.option_name);
        if (!seen) names.push_back(row.option_name);
    }
    std::string joined;
    for (std::string_view name : names) {
        if (!joined.empty()) joined += ", ";
        joined += name;
    }
    return joined;
}

const TransportResolutionRow& ResolveResultTransport(const TransportResolutionTable& table, std::string_view option,
                                                     ResultStorage storage, const TransportAvailability& available) {
    if (option.empty()) option = "auto";
    const TransportResolutionRow* other_storage = nullptr;
    for (const TransportResolutionRow& row : table.Rows()) {
        // Unavailable rows are passed over before the storage is looked at, so an option whose
        // rows are all unavailable ends as not supported, not as a storage conflict.
        if (!available(row.transport) || !CaseInsensitiveEquals(row.option_name, option)) continue;
        if (row.storage == storage) return row;
        // Remembered only for the error text; the loop goes on, since a later row may still match
        // the storage.
        if (other_storage == nullptr) other_storage = &row;
    }
    if (other_storage != nullptr) {
        ThrowSqlException("Option 'ResultFetcher' value '" + std::string(other_storage->option_name) + "' serves " +
                              std::string(StorageName(other_storage->storage)) +
                              " storage only; this query's results are in " + std::string(StorageName(storage)) +
                              " storage.",
                          "HY000");
    }
    ThrowSqlException("Option 'ResultFetcher' value '" + std::string(option) + "' is not supported.", "HYC00");
}

bool IsResultTransportRegistered(ResultTransportId id) {
    switch (id) {
        case ResultTransportId::kGetQueryResults:
        case ResultTransportId::kGetQueryResultsStream:
        case ResultTransportId::kStrova:
        case ResultTransportId::kGetQueryResultStream: return true;
    }
    // An id outside the cases counts as not registered instead of throwing as TransportName does.
    return false;
}
