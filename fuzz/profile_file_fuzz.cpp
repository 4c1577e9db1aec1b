// Fuzz target for the shared config and credentials files: the profile reader over the input as a config
// file (profile sections carry their prefix) and as a credentials file.
#include "sdk/core/config/config_file_profile_fsm.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const bool prefixRequired : {true, false}) {
        std::istringstream stream(text);
        Zuro::Config::ConfigFileProfileFSM reader(prefixRequired);
        reader.ParseStream(stream);
        (void)reader.GetProfiles().size();
    }
    return 0;
}
