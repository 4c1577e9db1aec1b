#pragma once
// The local service reached without the driver, as the benchmarks' yardstick for the service's own share:
// one signed request at a time over a kept-alive libcurl connection, each answer's body kept as raw text, or
// only counted where the answer is a whole result (tens of megabytes) that the driver itself reads in pieces.

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

#include "odbc_bench_session.h"

namespace bench {

class SignedServiceClient {
public:
    // `settings` are connection-string pairs added to the run's own connection string.
    explicit SignedServiceClient(const std::string& settings = {}) : curl_(curl_easy_init()) {
        values_ = ConnectionValues(BaseConnection() + settings);
        url_ = values_["EndpointOverride"] + "/";
        workgroup_ = values_["Workgroup"];
        keys_ = values_["UID"] + ":" + values_["PWD"];
        signing_ = SigningFor("lumara");
        curl_easy_setopt(curl_, CURLOPT_CAINFO, values_["TrustedCerts"].c_str());
        SignAs(signing_);
        KeepBodies();
    }
    ~SignedServiceClient() { curl_easy_cleanup(curl_); }
    SignedServiceClient(const SignedServiceClient&) = delete;
    SignedServiceClient& operator=(const SignedServiceClient&) = delete;

    // An unsigned control request of the local service.
    void Control(const std::string& path, const std::string& body) {
        curl_easy_setopt(curl_, CURLOPT_USERPWD, nullptr);
        curl_easy_setopt(curl_, CURLOPT_AWS_SIGV4, nullptr);
        Post(url_ + "__control/" + path, body, nullptr, path.c_str());
        SignAs(signing_);
    }

    // Starts the query and waits until the service reports it succeeded; answers its execution id, with the
    // last GetQueryExecution reply left in body_ (a result kept in object storage is written before the service
    // reports it).
    std::string RunQuery(const char* query) {
        const std::string started = Call("StartQueryExecution", std::string(R"({"QueryString":")") + query +
                                                                     R"(","WorkGroup":")" + workgroup_ + R"("})");
        const std::string id = TextMember(started, "QueryExecutionId");
        for (;;) {
            const std::string state = TextMember(Call("GetQueryExecution", R"({"QueryExecutionId":")" + id + R"("})"),
                                                 "State");
            if (state == "SUCCEEDED") return id;
            if (state == "FAILED" || state == "CANCELLED") throw std::runtime_error("the query ended " + state);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // The work group's description, which a new connection asks for to learn the group's engine.
    void DescribeWorkGroup() { Call("GetWorkGroup", R"({"WorkGroup":")" + workgroup_ + R"("})"); }

    // The Arrow result stream in one answer; answers the bytes received.
    uint64_t ReadArrowStream(const std::string& id) {
        return GetCounted(url_ + "query-executions/" + id + "/result-stream", nullptr, "GetQueryResultStream");
    }

protected:
    // The text of the last "name":"value" member of a compact JSON text, or the empty text.
    static std::string TextMember(const std::string& json, const std::string& name) {
        const std::string key = '"' + name + R"(":")";
        const size_t at = json.rfind(key);
        if (at == std::string::npos) return {};
        const size_t start = at + key.size();
        return json.substr(start, json.find('"', start) - start);
    }

    std::string SigningFor(const std::string& service) { return "zuro:vlr:" + values_["ZuroRegion"] + ":" + service; }

    void SignAs(const std::string& signing) {
        curl_easy_setopt(curl_, CURLOPT_USERPWD, keys_.c_str());
        curl_easy_setopt(curl_, CURLOPT_AWS_SIGV4, signing.c_str());
    }

    // A signed JSON 1.1 call of the query service; answers the reply's body.
    const std::string& Call(const char* operation, const std::string& body) {
        curl_slist* headers = curl_slist_append(nullptr, "content-type: application/x-vlr-json-1.1");
        headers = curl_slist_append(headers, (std::string("x-vlr-target: VelarinLumara.") + operation).c_str());
        return Post(url_, body, headers, operation);
    }

    const std::string& Post(const std::string& url, const std::string& body, curl_slist* headers, const char* what) {
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        // libcurl keeps the pointer, not the text.
        request_ = body;
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, request_.c_str());
        return Perform(headers, what);
    }

    const std::string& Get(const std::string& url, curl_slist* headers, const char* what) {
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, nullptr);
        curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
        return Perform(headers, what);
    }

    // A GET whose body is received and counted, not kept; answers the bytes received. Keeping a whole result
    // would charge the yardstick with growing a buffer of the result's size, which the driver never does (and
    // which fresh memory makes dear on some virtual machines).
    uint64_t GetCounted(const std::string& url, curl_slist* headers, const char* what) {
        uint64_t bytes = 0;
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &SignedServiceClient::Count);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &bytes);
        try {
            Get(url, headers, what);
        } catch (...) {
            KeepBodies();
            throw;
        }
        KeepBodies();
        return bytes;
    }

    // Sends the request set up, taking `headers` over; anything but a 200 answer throws.
    const std::string& Perform(curl_slist* headers, const char* what) {
        body_.clear();
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
        const CURLcode result = curl_easy_perform(curl_);
        long status = 0;
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, nullptr);
        curl_slist_free_all(headers);
        if (result != CURLE_OK || status != 200) {
            throw std::runtime_error(std::string(what) + " failed: " + curl_easy_strerror(result) + ", HTTP " +
                                     std::to_string(status) + ": " + body_.substr(0, 300));
        }
        return body_;
    }

    std::map<std::string, std::string> values_;
    std::string url_;
    std::string workgroup_;
    std::string signing_;
    std::string body_;

private:
    void KeepBodies() {
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &SignedServiceClient::Collect);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &body_);
    }

    static size_t Count(char*, size_t size, size_t count, void* bytes) {
        *static_cast<uint64_t*>(bytes) += size * count;
        return size * count;
    }

    static size_t Collect(char* data, size_t size, size_t count, void* body) {
        static_cast<std::string*>(body)->append(data, size * count);
        return size * count;
    }

    CURL* curl_;
    std::string keys_;
    std::string request_;
};

}  // namespace bench
