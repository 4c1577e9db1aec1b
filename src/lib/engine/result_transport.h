#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The four ways a succeeded query's rows can be read, and where a work group keeps its results.
enum class ResultTransportId : int32_t {
    kGetQueryResults = 0,
    kGetQueryResultsStream = 1,
    kStrova = 2,
    kGetQueryResultStream = 3,
};

enum class ResultStorage : int32_t {
    kManaged = 0,
    kCustomerBucket = 1,
};

// "GetQueryResults", "GetQueryResultsStream", "Strova" or "GetQueryResultStream"; any other id is an
// HY000 "Unhandled result transport.".
std::string_view TransportName(ResultTransportId id);

// "managed" or "customer-bucket"; any other value is an HY000 error.
std::string_view StorageName(ResultStorage storage);

// One row of an engine's mapping from a ResultFetcher option and a result storage to a transport.
struct TransportResolutionRow {
    std::string_view option_name;
    ResultStorage storage;
    ResultTransportId transport;
    ResultTransportId fallback_transport;
    bool has_fallback;
    bool fallback_on_missing_object;
};

// Whether a transport can be opened in this build; the registry answers it.
using TransportAvailability = std::function<bool(ResultTransportId)>;

// An engine's constant resolution table. Options compare without regard to ASCII case.
class TransportResolutionTable {
public:
    constexpr TransportResolutionTable(std::span<const TransportResolutionRow> rows, bool accepts_deprecated_options)
        : rows_(rows), accepts_deprecated_options_(accepts_deprecated_options) {}

    std::span<const TransportResolutionRow> Rows() const noexcept { return rows_; }

    // Whether the deprecated UseResultsetStreaming and EnableStrovaFetcher keys may be set.
    bool AcceptsDeprecatedOptions() const noexcept { return accepts_deprecated_options_; }

    // True when an available row carries the option (and, when given, serves the storage).
    bool IsSupported(std::string_view option, std::optional<ResultStorage> storage,
                     const TransportAvailability& available) const;

    // The distinct option names of the available rows (of the storage, when given), in table order,
    // joined with ", ".
    std::string SupportedOptions(std::optional<ResultStorage> storage, const TransportAvailability& available) const;

private:
    std::span<const TransportResolutionRow> rows_;
    bool accepts_deprecated_options_;
};

// The row that serves a query whose results are in `storage`, for the ResultFetcher option ("auto" when
// empty): the first available row of the option and the storage. HY000 "Option 'ResultFetcher' value '<option>'
// serves <storage> storage only; this query's results are in <storage> storage." when the option's available
// rows serve only the other storage; HYC00 "Option 'ResultFetcher' value '<option>' is not supported." when
// no available row carries the option.
const TransportResolutionRow& ResolveResultTransport(const TransportResolutionTable& table, std::string_view option,
                                                     ResultStorage storage, const TransportAvailability& available);

// Whether this build of the driver opens results through the transport: the availability test that
// settings validation and transport resolution pass to the tables. Every transport the enumeration names
// is built in; the handles' ResultTransportRegistry gives each of them the fetchers that open its results.
bool IsResultTransportRegistered(ResultTransportId id);
