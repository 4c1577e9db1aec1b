#pragma once

#include "src/lib/engine/result_transport.h"

#include <set>

// The process-wide set of result transports this build can open. Filled once, on first use, and only
// read afterwards. Query execution attaches a fetcher factory to each transport.
class ResultTransportRegistry {
public:
    static ResultTransportRegistry& Instance();

    bool IsRegistered(ResultTransportId id) const { return registered_.count(id) != 0; }

    // HY000 "Result transport '<name>' is already registered." for an id registered before.
    void Register(ResultTransportId id);

    ResultTransportRegistry(const ResultTransportRegistry&) = delete;
    ResultTransportRegistry& operator=(const ResultTransportRegistry&) = delete;

private:
    ResultTransportRegistry();

    std::set<ResultTransportId> registered_;
};

// The availability test that settings validation and transport resolution pass to the tables.
bool IsResultTransportRegistered(ResultTransportId id);
