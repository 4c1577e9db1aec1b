/*
 * Checks on the shared process-wide registry that built-in transports are present and that
 * registering one again is refused with its name in the message.
 */
#include "src/lib/odbc_handles/result_transport_registry.h"

#include "src/lib/core/sql_exception.h"

#include <gtest/gtest.h>

namespace {

TEST(ResultTransportRegistry, HoldsEachTransportOnce) {
    ResultTransportRegistry& registry = ResultTransportRegistry::Instance();
    EXPECT_TRUE(registry.IsRegistered(ResultTransportId::kGetQueryResults));
    EXPECT_TRUE(registry.IsRegistered(ResultTransportId::kStrova));
    EXPECT_TRUE(registry.IsRegistered(ResultTransportId::kGetQueryResultStream));
    try {
        // The empty factory is never stored, because the duplicate id is refused first; the
        // registry keeps its working opener for whatever runs later in this process.
        registry.Register(ResultTransportId::kStrova, nullptr);
        ADD_FAILURE();
    } catch (const SqlException& error) {
        EXPECT_STREQ(error.what(), "Result transport 'Strova' is already registered.");
    }
    try {
        registry.Register(ResultTransportId::kGetQueryResultStream, nullptr);
        ADD_FAILURE();
    } catch (const SqlException& error) {
        EXPECT_STREQ(error.what(), "Result transport 'GetQueryResultStream' is already registered.");
    }
}

}  // namespace
