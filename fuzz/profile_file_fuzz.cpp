// Fuzz target for the shared config and credentials files, read by all three of their readers: the SDK's
// profile reader (as a config file, whose profile sections carry their prefix, and as a credentials file), the
// runtime's profile collection (as either kind of file) and the driver's own profile loader (either kind, every
// profile's keys looked up as the profile sign-in looks them up).
#include "fuzz/require.h"
#include "runtime/common/allocator.h"
#include "runtime/common/byte_buf.h"
#include "runtime/sdkutils/profile.h"
#include "runtime/sdkutils/sdkutils.h"
#include "sdk/core/config/config_file_profile_fsm.h"
#include "src/lib/auth/profile_config_file_loader.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

namespace {

const bool kLibraryStarted = [] {
    zuro_sdkutils_library_init(zuro_default_allocator());
    return true;
}();

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const bool prefixRequired : {true, false}) {
        std::istringstream stream(text);
        Zuro::Config::ConfigFileProfileFSM reader(prefixRequired);
        reader.ParseStream(stream);
        (void)reader.GetProfiles().size();
        std::istringstream again(text);
        for (const auto& [name, profile] : ZuroProfileConfigFileLoader::Parse(again, prefixRequired)) {
            // Every key of a section is found by its name, whatever its case.
            for (const auto& [key, value] : profile.pairs) Require(profile.GetValue(Upper(key)) == value);
        }
    }
    const zuro_byte_buf buffer = zuro_byte_buf_from_array(data, size);
    for (const zuro_profile_source_type source : {ZURO_PST_CONFIG, ZURO_PST_CREDENTIALS}) {
        zuro_profile_collection_release(
            zuro_profile_collection_new_from_buffer(zuro_default_allocator(), &buffer, source));
    }
    return 0;
}
