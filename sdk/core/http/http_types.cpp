#include "sdk/core/http/http_types.h"

#include <ostream>

namespace Zuro::Http {

const char DATE_HEADER[] = "date";
const char ZURO_DATE_HEADER[] = "X-Vlr-Date";
const char ZURO_SECURITY_TOKEN[] = "X-Vlr-Security-Token";
const char ACCEPT_HEADER[] = "accept";
const char ACCEPT_CHAR_SET_HEADER[] = "accept-charset";
const char ACCEPT_ENCODING_HEADER[] = "accept-encoding";
const char AUTHORIZATION_HEADER[] = "authorization";
const char CONTENT_LENGTH_HEADER[] = "content-length";
const char CONTENT_TYPE_HEADER[] = "content-type";
const char CONTENT_ENCODING_HEADER[] = "content-encoding";
const char CONTENT_MD5_HEADER[] = "content-md5";
const char TRANSFER_ENCODING_HEADER[] = "transfer-encoding";
const char CHUNKED_VALUE[] = "chunked";
const char USER_AGENT_HEADER[] = "user-agent";
const char HOST_HEADER[] = "host";
const char EXPECT_HEADER[] = "expect";
const char CONTINUE_HEADER[] = "100-continue";
const char VLR_ERROR_TYPE_HEADER[] = "x-vlrn-errortype";
const char VLR_CHECKSUM_HEADER_PREFIX[] = "x-vlr-checksum-";

namespace {

constexpr const char* kMetricNames[] = {
    "DestinationIp",    "AcquireConnectionLatency",
    "ConnectionReused", "ConnectLatency",
    "RequestLatency",   "DnsLatency",
    "TcpLatency",       "SslLatency",
    "DownloadSpeed",    "Throughput",
    "UploadSpeed",      "Unknown",
    "TimeToFirstByte",  "TimeToConnect",
};

}  // namespace

namespace HttpMethodMapper {

const char* GetNameForHttpMethod(HttpMethod httpMethod) {
    static constexpr const char* kNames[] = {"GET",   "POST",    "DELETE",  "PUT",  "HEAD",
                                             "PATCH", "CONNECT", "OPTIONS", "TRACE"};
    const auto index = static_cast<int>(httpMethod);
    return index >= 0 && index < 9 ? kNames[index] : "GET";
}

}  // namespace HttpMethodMapper

bool IsValidContentLength(const std::string& value) {
    return !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
}

std::ostream& operator<<(std::ostream& stream, HttpResponseCode code) {
    return stream << static_cast<int32_t>(code);
}

std::string GetHttpClientMetricNameByType(HttpClientMetricsType type) {
    const auto index = static_cast<int>(type);
    return index >= 0 && index < 14 ? kMetricNames[index] : "Unknown";
}

HttpClientMetricsType GetHttpClientMetricTypeByName(const std::string& name) {
    for (int i = 0; i < 14; ++i) {
        if (name == kMetricNames[i]) return static_cast<HttpClientMetricsType>(i);
    }
    return HttpClientMetricsType::Unknown;
}

}  // namespace Zuro::Http
