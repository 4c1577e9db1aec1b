/*
 * Sends the GET for a query execution's result stream and turns the endpoint's failures into typed
 * errors. The constructor hands the shared base an error marshaller and a client name, and the
 * base fetches the endpoint rules through MakeStreamingEndpointProvider. A call then goes through
 * the base's GetExecutionStream, which checks the request, resolves the endpoint and wraps the
 * unread body in a result. Exception names in error replies are looked up in the table here first
 * and in the core's table after that.
 */
#include "sdk/clients/lumara/lumara_streaming_client.h"

#include "sdk/clients/lumara/lumara_streaming_model.h"
#include "sdk/core/client/service_error_table.h"
#include "sdk/core/endpoint/crt_endpoint_provider.h"

#include <cstring>

namespace Zuro::LumaraStreaming {
namespace {

// The endpoint-rules of the streaming endpoint, as a rule set. The driver always names the endpoint; the
// regional forms serve a client built without one.
const char kStreamingRuleSet[] = R"({"version":"1.0","parameters":{
  "Region":{"type":"string","builtIn":"ZURO::Region"},
  "UseDualStack":{"type":"boolean","required":true,"default":false,"builtIn":"ZURO::UseDualStack"},
  "UseFIPS":{"type":"boolean","required":true,"default":false,"builtIn":"ZURO::UseFIPS"},
  "Endpoint":{"type":"string","builtIn":"SDK::Endpoint"}},
  "rules":[
    {"type":"tree","conditions":[{"fn":"isSet","argv":[{"ref":"Endpoint"}]}],"rules":[
      {"type":"error","conditions":[{"fn":"booleanEquals","argv":[{"ref":"UseFIPS"},true]}],
       "error":"Invalid Configuration: FIPS and custom endpoint are not supported"},
      {"type":"error","conditions":[{"fn":"booleanEquals","argv":[{"ref":"UseDualStack"},true]}],
       "error":"Invalid Configuration: Dualstack and custom endpoint are not supported"},
      {"type":"endpoint","conditions":[],"endpoint":{"url":{"ref":"Endpoint"},"properties":{},"headers":{}}}]},
    {"type":"tree","conditions":[{"fn":"isSet","argv":[{"ref":"Region"}]},
                                 {"fn":"zuro.partition","argv":[{"ref":"Region"}],"assign":"PartitionResult"}],
     "rules":[
      {"type":"tree","conditions":[{"fn":"booleanEquals","argv":[{"ref":"UseFIPS"},true]},
                                   {"fn":"booleanEquals","argv":[{"ref":"UseDualStack"},true]}],"rules":[
        {"type":"endpoint","conditions":[
           {"fn":"booleanEquals","argv":[true,{"fn":"getAttr","argv":[{"ref":"PartitionResult"},"supportsFIPS"]}]},
           {"fn":"booleanEquals","argv":[true,{"fn":"getAttr","argv":[{"ref":"PartitionResult"},"supportsDualStack"]}]}],
         "endpoint":{"url":"https://lumara-streaming-fips.{Region}.{PartitionResult#dualStackDnsSuffix}",
                     "properties":{},"headers":{}}},
        {"type":"error","conditions":[],
         "error":"FIPS and DualStack are enabled, but this partition does not support one or both"}]},
      {"type":"tree","conditions":[{"fn":"booleanEquals","argv":[{"ref":"UseFIPS"},true]}],"rules":[
        {"type":"endpoint","conditions":[
           {"fn":"booleanEquals","argv":[true,{"fn":"getAttr","argv":[{"ref":"PartitionResult"},"supportsFIPS"]}]}],
         "endpoint":{"url":"https://lumara-streaming-fips.{Region}.{PartitionResult#dnsSuffix}",
                     "properties":{},"headers":{}}},
        {"type":"error","conditions":[],"error":"FIPS is enabled but this partition does not support FIPS"}]},
      {"type":"tree","conditions":[{"fn":"booleanEquals","argv":[{"ref":"UseDualStack"},true]}],"rules":[
        {"type":"endpoint","conditions":[
           {"fn":"booleanEquals","argv":[true,{"fn":"getAttr","argv":[{"ref":"PartitionResult"},"supportsDualStack"]}]}],
         "endpoint":{"url":"https://lumara-streaming.{Region}.{PartitionResult#dualStackDnsSuffix}",
                     "properties":{},"headers":{}}},
        {"type":"error","conditions":[],"error":"DualStack is enabled but this partition does not support DualStack"}]},
      {"type":"endpoint","conditions":[],
       "endpoint":{"url":"https://lumara-streaming.{Region}.{PartitionResult#dnsSuffix}","properties":{},"headers":{}}}]},
    {"type":"error","conditions":[],"error":"Invalid Configuration: Missing Region"}]})";

// Resolves endpoints by the rules above, which are tried from the top. A set Endpoint is used as
// it stands, but is an error together with FIPS or dual-stack. Without one, the Region's partition
// supplies the DNS suffix and the flags choose the host: UseFIPS alone gives
// lumara-streaming-fips, the region and dnsSuffix, provided the partition has supportsFIPS. With
// neither Endpoint nor Region, the last rule reports the missing region.
class LumaraStreamingEndpointProvider : public Endpoint::DefaultEndpointProvider<> {
public:
    // The length is passed without the terminating null. strlen sees the whole text because the
    // literal has no null inside it.
    LumaraStreamingEndpointProvider()
        : Endpoint::DefaultEndpointProvider<>(kStreamingRuleSet, std::strlen(kStreamingRuleSet)) {}
};

// Exception names with the numbers they get as CoreErrors values. Callers compare against these
// numbers, as the tests do with 130 and 131, so changing one changes what callers see.
// TooManyRequestsException is the entry the tests expect to come back as retryable.
constexpr Client::ServiceErrorEntry kErrors[] = {
    {"InternalServerException", 129, 0},
    {"InvalidRequestException", 130, 0},
    {"TooManyRequestsException", 131, 1},
};

// Used as the operation's name in the call's context and in the log line for a missing execution
// id.
constexpr char kOperation[] = "GetQueryResultsStream";

}  // namespace

// Makes a new provider on each call, so overriding the endpoint of one client leaves other clients
// alone. Returning the base type keeps the concrete class private to this file.
std::shared_ptr<LumaraStreamingEndpointProviderBase> MakeStreamingEndpointProvider() {
    return std::make_shared<LumaraStreamingEndpointProvider>();
}

// A name outside the table is expected to come back as UNKNOWN, which is what FindErrorByName
// tests for before it turns to the core's names.
Client::ZUROError<Client::CoreErrors> LumaraStreamingErrorMapper::GetErrorForName(const char* errorName) {
    return Client::FindServiceError(kErrors, errorName);
}

// The name given here is only the client's own name. Requests are signed for the name from
// GetServiceName(), which is "lumara".
LumaraStreamingClient::LumaraStreamingClient(const std::shared_ptr<Auth::ZUROCredentialsProvider>& credentialsProvider,
                                             const Client::ClientConfiguration& configuration)
    : LumaraStreamingClientBase(credentialsProvider, configuration,
                                std::make_shared<Client::LumaraStreamingErrorMarshaller>(), "LumaraStreaming") {}

// The shutdown runs in this destructor because the base's members, such as its configuration and
// endpoint provider, are still alive here. They are destroyed once this body has finished.
LumaraStreamingClient::~LumaraStreamingClient() {
    ShutdownSdkClient(this, -1);
}

// The lambda returns the resolved endpoint unchanged, so this operation adds no path of its own
// and its parameters travel in the query string. The result type is named explicitly because it
// cannot be deduced from the arguments.
GetQueryResultsStreamOutcome LumaraStreamingClient::GetQueryResultsStream(
    const Model::GetQueryResultsStreamRequest& request) const {
    return GetExecutionStream<Model::GetQueryResultsStreamResult>(
        kOperation, request, [](const Endpoint::ZUROEndpoint& endpoint) { return endpoint; });
}

}  // namespace Zuro::LumaraStreaming

namespace Zuro::Client {

ZUROError<CoreErrors> LumaraStreamingErrorMarshaller::FindErrorByName(const char* exceptionName) const {
    ZUROError<CoreErrors> error = LumaraStreaming::LumaraStreamingErrorMapper::GetErrorForName(exceptionName);
    // UNKNOWN means that the table above has no such name, and only then is the core's lookup
    // asked. A name found in both therefore takes this service's entry.
    if (error.GetErrorType() != CoreErrors::UNKNOWN) return error;
    return JsonErrorMarshaller::FindErrorByName(exceptionName);
}

}  // namespace Zuro::Client
