#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace sdkutils_testing {

// A compiled rules blob of runtime/sdkutils/testdata (written by its generate_fixtures.py).
inline std::vector<uint8_t> LoadFixture(const std::string& name) {
    const char* root = std::getenv("LUMARA_SOURCE_DIR");
    std::string path = std::string(root != nullptr ? root : ".") + "/runtime/sdkutils/testdata/" + name;
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("missing fixture " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace sdkutils_testing
