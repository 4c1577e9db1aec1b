/*
 * Decodes a named stream fixture up to its first record batch and throws if the schema or that
 * batch is missing, so callers never receive null.
 */
#pragma once

#include "arrow/record_batch.h"
#include "arrow/testing/fixtures.h"
#include "src/lib/transports/arrow_ipc/arrow_ipc_consumer.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace lumara::arrow_ipc::testing {

// The first record batch of a stream fixture, read through the consumer.
inline std::shared_ptr<arrow::RecordBatch> FirstBatchOf(const std::string& fixture) {
    ArrowIpcConsumer consumer(arrow::testing::StreamOf(arrow::testing::ReadFixture(fixture)));
    // Decoded first because the schema precedes the batches in an Arrow IPC stream.
    if (consumer.DecodeSchema().kind != DecodeResult::kSchema) throw std::runtime_error("no schema in " + fixture);
    auto batch = consumer.DecodeNextBatch().batch;
    if (batch == nullptr) throw std::runtime_error("no record batch in " + fixture);
    return batch;
}

}  // namespace lumara::arrow_ipc::testing
