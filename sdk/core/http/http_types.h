#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>

namespace Zuro::Http {

enum class HttpMethod {
    HTTP_GET = 0,
    HTTP_POST,
    HTTP_DELETE,
    HTTP_PUT,
    HTTP_HEAD,
    HTTP_PATCH,
    HTTP_CONNECT,
    HTTP_OPTIONS,
    HTTP_TRACE
};

namespace HttpMethodMapper {
// Any value outside the enumeration answers "GET".
const char* GetNameForHttpMethod(HttpMethod httpMethod);
}  // namespace HttpMethodMapper

// The numeric HTTP status; REQUEST_NOT_MADE until a response arrives.
enum class HttpResponseCode : int32_t {
    REQUEST_NOT_MADE = -1,
    CONTINUE = 100,
    OK = 200,
    NO_CONTENT = 204,
    PARTIAL_CONTENT = 206,
    MOVED_PERMANENTLY = 301,
    FOUND = 302,
    TEMPORARY_REDIRECT = 307,
    BAD_REQUEST = 400,
    UNAUTHORIZED = 401,
    FORBIDDEN = 403,
    NOT_FOUND = 404,
    PROXY_AUTHENTICATION_REQUIRED = 407,
    REQUEST_TIMEOUT = 408,
    TOO_MANY_REQUESTS = 429,
    // Not a status a server sends: marks a transfer that failed after the response began.
    NO_RESPONSE = 444,
    INTERNAL_SERVER_ERROR = 500,
    BAD_GATEWAY = 502,
    SERVICE_UNAVAILABLE = 503,
    GATEWAY_TIMEOUT = 504,
};

std::ostream& operator<<(std::ostream& stream, HttpResponseCode code);

enum class HttpClientMetricsType {
    DestinationIp = 0,
    AcquireConnectionLatency,
    ConnectionReused,
    ConnectLatency,
    RequestLatency,
    DnsLatency,
    TcpLatency,
    SslLatency,
    DownloadSpeed,
    Throughput,
    UploadSpeed,
    Unknown,
    TimeToFirstByte,
    TimeToConnect,
};

std::string GetHttpClientMetricNameByType(HttpClientMetricsType type);
// Exact comparison; no match answers Unknown.
HttpClientMetricsType GetHttpClientMetricTypeByName(const std::string& name);

using HeaderValueCollection = std::map<std::string, std::string>;
using HttpClientMetricsCollection = std::map<std::string, int64_t>;

// Parameters a client attaches to a request for its credentials lookup.
struct ServiceSpecificParameters {
    std::map<std::string, std::string> parameterMap;
};

// Header names the SDK writes and reads, stored lower-cased.
extern const char DATE_HEADER[];
extern const char ZURO_DATE_HEADER[];
extern const char ZURO_SECURITY_TOKEN[];
extern const char ACCEPT_HEADER[];
extern const char ACCEPT_CHAR_SET_HEADER[];
extern const char ACCEPT_ENCODING_HEADER[];
extern const char AUTHORIZATION_HEADER[];
extern const char CONTENT_LENGTH_HEADER[];
extern const char CONTENT_TYPE_HEADER[];
extern const char CONTENT_ENCODING_HEADER[];
extern const char CONTENT_MD5_HEADER[];
extern const char TRANSFER_ENCODING_HEADER[];
extern const char CHUNKED_VALUE[];
extern const char USER_AGENT_HEADER[];
extern const char HOST_HEADER[];
extern const char EXPECT_HEADER[];
extern const char CONTINUE_HEADER[];
extern const char VLR_ERROR_TYPE_HEADER[];
extern const char VLR_CHECKSUM_HEADER_PREFIX[];

// A "content-length" value that states a byte count: decimal digits only. Anything else ("-1" written for
// an unknown length, for one) must never reach the wire, where it would misframe the body.
bool IsValidContentLength(const std::string& value);

}  // namespace Zuro::Http
