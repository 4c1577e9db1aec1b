#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CancelWakeups;

// The service's classification of a finished query execution.
enum class ServiceStatementType : int32_t {
    kNotSet = 0,
    kDdl = 1,
    kDml = 2,
    kUtility = 3,
};

// The result encryption code of client-side encryption with a key-management key: such a result object is
// unreadable to the driver.
inline constexpr int32_t kCseKemraEncryption = 3;

// A statement's query record. The statement owns one by value; the query service and the result fetchers
// work on it through a pointer, and describing a prepared statement works on a private copy. A plain record:
// copies share the cancel flag they point at.
struct QueryContext {
    // The text sent to the service, after escape translation.
    std::string query;
    // Set by the query service when the execution starts.
    std::string query_execution_id;
    // The continuation token of paged results; cleared before every execution and when the cursor closes.
    std::string next_token;
    // One SQL literal per parameter marker, in marker order; sent beside the text, never spliced into it.
    std::vector<std::string> execution_parameters;
    // One 0-based parameter index per marker of the translated text; empty when the markers are the
    // parameters 1..n in order.
    std::vector<uint64_t> parameter_marker_map;
    // The statement's leading keyword as the dialect's scanner reads it ("SELECT", "INSERT", ...).
    std::string statement_kind;

    // Facts of the finished execution, written by the query service.
    std::string substatement_type;
    std::string service_substatement_type;
    ServiceStatementType statement_type = ServiceStatementType::kNotSet;
    // Non-empty when the result lies in the customer's own object-storage bucket.
    std::string output_location;
    int32_t encryption_option = 0;
    std::string encryption_key;
    std::array<bool, 2> result_configuration_flags{};

    // A catalog query runs in this catalog and schema when `context_override` is set.
    std::string catalog_override;
    std::string schema_override;

    // Number of parameter markers of the text.
    uint64_t parameters = 0;
    // Seconds; 0 waits without limit. Copied from SQL_ATTR_QUERY_TIMEOUT before every execution.
    uint64_t query_timeout = 0;
    // When the application's call whose waits the record serves now began; none between calls. Kept by
    // lumara::query::CallClock (request_stop.h): the waits of one call share one query time-out.
    std::optional<std::chrono::steady_clock::time_point> call_started;
    // The owning statement's cancel flag; null in records made for other purposes.
    std::atomic<bool>* cancel_flag = nullptr;
    // The owning statement's wake-ups for waits its cancel must end; null where `cancel_flag` is.
    CancelWakeups* cancel_wakeups = nullptr;
    // A text has been taken in or a catalog result installed.
    bool prepared = false;
    bool execution_flag = false;
    // Set only while describing a prepared statement: fetchers set up their columns without reading rows.
    bool metadata_only = false;
    bool context_override = false;

    bool IsCancelRequested() const noexcept {
        return cancel_flag != nullptr && cancel_flag->load(std::memory_order_acquire);
    }
};
