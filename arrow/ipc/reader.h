#pragma once

#include "arrow/ipc/message.h"
#include "arrow/record_batch.h"

#include <memory>

namespace arrow::ipc {

struct IpcReadOptions {
    // Deepest nesting of types accepted in a schema.
    int max_recursion_depth = 64;
    MemoryPool* memory_pool = default_memory_pool();
    // Accepted for compatibility; buffers are decompressed on the calling thread.
    bool use_threads = true;
    // The most bytes the buffers of one batch may take once decompressed (each buffer is decompressed to no
    // more than its field node's length needs of it); a batch past it is refused.
    int64_t max_batch_bytes = kMaxBodyBytes;

    static IpcReadOptions Defaults() { return IpcReadOptions(); }
};

class RecordBatchReader {
public:
    virtual ~RecordBatchReader() = default;
    virtual std::shared_ptr<Schema> schema() const = 0;
    // The next record batch, or null in `*batch` at the end of the stream.
    virtual Status ReadNext(std::shared_ptr<RecordBatch>* batch) = 0;
};

// Reads an IPC stream: the schema message first (read by Open), then dictionary batches and record batches.
// Every batch is checked against its buffers before it is handed out; body buffers compressed with ZSTD are
// decompressed (LZ4_FRAME is not built in). A message body is read only when it fits `kMaxBodyBytes`.
class RecordBatchStreamReader : public RecordBatchReader {
public:
    static Result<std::shared_ptr<RecordBatchStreamReader>> Open(
        std::unique_ptr<MessageReader> message_reader, const IpcReadOptions& options = IpcReadOptions::Defaults());
    static Result<std::shared_ptr<RecordBatchStreamReader>> Open(
        std::shared_ptr<io::InputStream> stream, const IpcReadOptions& options = IpcReadOptions::Defaults());
};

}  // namespace arrow::ipc
