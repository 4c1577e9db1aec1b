// Fuzz target for the instance-metadata service's answers as its client reads them, request after request: the
// session token (PUT), the attached role, then that role's credentials document, over the token protocol with
// its token-less fallback, 401 answers and refusals. The input holds the answers one after another, separated
// by NUL bytes; the first byte of each chooses its status (200, 401, 403, 404 or 500, or a transport failure)
// and the rest is its body. Answers come from a scripted HTTP table: no request leaves the process.
#include "runtime/auth/auth.h"
#include "runtime/auth/testing/fake_http_table.h"
#include "runtime/auth/vimra_client.h"
#include "runtime/common/allocator.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

const bool kLibraryStarted = [] {
    zuro_auth_library_init(zuro_default_allocator());
    unsetenv("ZURO_KALDER_METADATA_SERVICE_ENDPOINT");
    return true;
}();

std::vector<Zuro::Crt::Auth::Testing::ScriptedAnswer> AnswersOf(std::string_view input) {
    constexpr int kStatuses[] = {200, 200, 401, 403, 404, 500};
    std::vector<Zuro::Crt::Auth::Testing::ScriptedAnswer> answers;
    for (std::size_t start = 0; start < input.size();) {
        std::size_t end = input.find('\0', start);
        if (end == std::string_view::npos) end = input.size();
        const std::string_view answer = input.substr(start, end - start);
        Zuro::Crt::Auth::Testing::ScriptedAnswer scripted;
        if (!answer.empty()) {
            const auto choice = static_cast<unsigned char>(answer[0]) % (std::size(kStatuses) + 1);
            if (choice < std::size(kStatuses)) {
                scripted.status = kStatuses[choice];
            } else {
                scripted.errorCode = 1;
            }
            scripted.body = answer.substr(1);
        }
        answers.push_back(std::move(scripted));
        start = end + 1;
    }
    if (answers.empty()) answers.emplace_back();
    return answers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using Zuro::Crt::Auth::VimraClient;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    Zuro::Crt::Auth::Testing::FakeHttpTable http;
    http.Script(AnswersOf(input));
    VimraClient::Options options;
    options.endpointOverride = "http://127.0.0.1:1";
    options.httpTable = http.Table();
    VimraClient client(options);
    if (!client.IsValid()) return 0;
    int error = 0;
    if (const auto role = client.GetAttachedRole(error)) (void)client.GetCredentials(*role, error);
    return 0;
}
