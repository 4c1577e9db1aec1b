// Runs the checksum and chunking interceptors over a request body read from a file, as a client sends it,
// and writes what would go on the wire, so that an independent program can check the framing and the
// checksums. Also checks a response body against a checksum header, as a client receives it.
//
//   write_framed_body request <body file> <output folder> <algorithm>...
//       writes <algorithm>.streaming and <algorithm>.whole into the folder, each the request's headers
//       ("name: value" lines), an empty line, then the body as sent
//   write_framed_body response <body file> <algorithm>=<header value, or "-" for none>...
//       prints "valid" or "invalid: <message>" for each pair, one line each

#include "sdk/core/client/client_configuration.h"
#include "sdk/core/forgel/features/checksum_interceptor.h"
#include "sdk/core/forgel/features/chunking_interceptor.h"
#include "sdk/core/forgel/features/testing/checksum_test_request.h"
#include "sdk/core/forgel/interceptor/interceptor_chain.h"
#include "sdk/core/forgel/interceptor/interceptor_context.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/utils/crypto/hash.h"
#include "sdk/core/zuro_init.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

namespace {

using forgel::client::ChecksumInterceptor;
using forgel::client::features::ChunkingInterceptor;
using forgel::client::testing::ChecksumTestRequest;
using forgel::interceptor::InterceptorContext;
using forgel::interceptor::InterceptorList;
using Zuro::Http::HttpMethod;
using Zuro::Http::Standard::StandardHttpRequest;
using Zuro::Http::Standard::StandardHttpResponse;

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

InterceptorList Interceptors() {
    return {std::make_shared<ChecksumInterceptor>(),
            std::make_shared<ChunkingInterceptor>(Zuro::Client::HttpClientChunkedMode::DEFAULT, 65536)};
}

int WriteRequest(const std::string& algorithm, bool streaming, const std::string& body, const std::string& outputPath) {
    ChecksumTestRequest modeled;
    modeled.checksumAlgorithm = algorithm;
    if (streaming) {
        modeled.streamingBody = std::make_shared<std::stringstream>(body);
    } else {
        modeled.payload = body;
    }
    auto request = std::make_shared<StandardHttpRequest>("https://example.com/object", HttpMethod::HTTP_PUT);
    request->AddContentBody(modeled.GetBody());
    request->SetHeaderValue("content-length", std::to_string(body.size()));
    InterceptorContext context(modeled);
    context.SetOutgoingRequest(request);
    const InterceptorList interceptors = Interceptors();
    const auto signing = forgel::interceptor::RunBeforeSigning(interceptors, context);
    if (!signing.IsSuccess()) {
        std::cerr << "before signing: " << signing.GetError().GetMessage() << "\n";
        return 2;
    }
    const auto sending = forgel::interceptor::RunBeforeSending(interceptors, context);
    if (!sending.IsSuccess()) {
        std::cerr << "before sending: " << sending.GetError().GetMessage() << "\n";
        return 2;
    }

    std::ofstream out(outputPath, std::ios::binary);
    for (const auto& [name, value] : request->GetHeaders()) out << name << ": " << value << "\n";
    out << "\n";
    std::iostream& sent = *request->GetContentBody();
    char block[8192];
    while (sent.good()) {
        sent.read(block, sizeof block);
        out.write(block, sent.gcount());
    }
    if (sent.bad()) {
        std::cerr << "the body could not be read\n";
        return 2;
    }
    return out ? 0 : 2;
}

int CheckResponse(const std::string& algorithm, std::string body, const std::string& headerValue) {
    ChecksumTestRequest modeled;
    modeled.responseAlgorithms = {algorithm};
    auto request = std::make_shared<StandardHttpRequest>("https://example.com/object", HttpMethod::HTTP_GET);
    InterceptorContext context(modeled);
    context.SetOutgoingRequest(request);
    const InterceptorList interceptors = Interceptors();
    if (!forgel::interceptor::RunBeforeSigning(interceptors, context).IsSuccess()) return 2;

    auto response = std::make_shared<StandardHttpResponse>(request);
    if (headerValue != "-") response->AddHeader("x-vlr-checksum-" + algorithm, headerValue);
    // What the HTTP client does while the body arrives: feed the first armed algorithm the response names.
    for (const auto& [name, hash] : request->GetResponseValidationHashes()) {
        if (!response->HasHeader(("x-vlr-checksum-" + name).c_str())) continue;
        hash->Update(reinterpret_cast<unsigned char*>(body.data()), body.size());
        break;
    }
    context.SetIncomingResponse(response);
    const auto parsing = forgel::interceptor::RunBeforeParsing(interceptors, context);
    if (parsing.IsSuccess()) {
        std::cout << "valid\n";
    } else {
        std::cout << "invalid: " << parsing.GetError().GetMessage() << "\n";
    }
    return 0;
}

int Run(int argc, char** argv) {
    const std::string mode = argv[1];
    const std::string body = ReadFile(argv[2]);
    if (mode == "request") {
        const std::string folder = argv[3];
        for (int i = 4; i < argc; ++i) {
            for (const bool streaming : {true, false}) {
                const std::string path = folder + "/" + argv[i] + (streaming ? ".streaming" : ".whole");
                if (const int result = WriteRequest(argv[i], streaming, body, path); result != 0) return result;
            }
        }
        return 0;
    }
    for (int i = 3; i < argc; ++i) {
        const std::string pair = argv[i];
        const std::size_t equals = pair.find('=');
        if (equals == std::string::npos) return 64;
        if (const int result = CheckResponse(pair.substr(0, equals), body, pair.substr(equals + 1)); result != 0) {
            return result;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (!((mode == "request" && argc >= 4) || (mode == "response" && argc >= 3))) {
        std::cerr << "usage: write_framed_body request <body file> <output folder> <algorithm>...\n"
                     "       write_framed_body response <body file> <algorithm>=<header value|->...\n";
        return 64;
    }
    Zuro::InitApiOptions options;
    Zuro::InitAPI(options);
    const int result = Run(argc, argv);
    Zuro::ShutdownAPI(options);
    return result;
}
