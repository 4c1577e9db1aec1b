#pragma once

#include "arrow/buffer.h"
#include "arrow/io/interfaces.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

namespace arrow::testing {

// The bytes of a stream fixture under arrow/testing/fixtures (written by make_fixtures.mjs with the npm
// apache-arrow package). The test programs run with LUMARA_SOURCE_DIR set to the source tree.
inline std::string ReadFixture(const std::string& name) {
    const char* source_dir = std::getenv("LUMARA_SOURCE_DIR");
    const std::string path = std::string(source_dir ? source_dir : ".") + "/arrow/testing/fixtures/" + name;
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("missing fixture " + path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// An input stream over a copy of the bytes.
inline std::shared_ptr<io::InputStream> StreamOf(const std::string& bytes) {
    auto buffer = AllocateBuffer(static_cast<int64_t>(bytes.size())).ValueOrDie();
    if (!bytes.empty()) std::memcpy(const_cast<uint8_t*>(buffer->data()), bytes.data(), bytes.size());
    return std::make_shared<io::BufferReader>(std::move(buffer));
}

}  // namespace arrow::testing
