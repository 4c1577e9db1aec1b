"""The JSON 1.1 protocol form: every operation is a signed POST of a JSON body to the service's endpoint,
named by a target header. Emits the request classes with their headers and bodies, the error table and
marshaller, the endpoint provider over the service's compiled rules, and the client with one method per
operation.

Service keys it reads: signingName, endpointPrefix, targetPrefix, contentType, apiVersion, errors
([name, error type, retryable kind]), rules (compiled rules description, header and symbol) and
serviceClientName (the client's name in telemetry, the service's name when absent) and sharedTargetHeader (the
base request names every operation in its target header from the operation's name, instead of each request
writing its own).

Operation keys: result ("NoResult" when the operation answers nothing but its success). An operation checks no
member of its request: whatever the service refuses reaches the caller as the service's own error.
"""

import json
import pathlib
import sys

import cpp_model
from cpp_model import GENERATED, cpp_string, header_path, source_path, model_namespace
from model import NO_RESULT

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent.parent
sys.path.insert(0, str(ROOT / "tools" / "endpoint_rules"))

import compile_rules  # noqa: E402  (needs the path above)


def client_name(service):
    return service.name + "Client"


def result_type(operation):
    return "Zuro::NoResult" if operation.result == NO_RESULT else "Model::%s" % operation.result


def request_class(service, operation):
    request = operation.request
    name = request.name
    lines = ["class %s : public %sRequest {" % (name, service.name), "public:"]
    if operation.preset_token:
        lines += ["    // Starts with a fresh random %s, so that the member is always sent."
                  % operation.preset_token, "    %s();" % name]
    lines += ["    const char* GetServiceRequestName() const override { return %s; }" % cpp_string(operation.name)]
    if not service.info.get("sharedTargetHeader"):
        lines += ["    Http::HeaderValueCollection GetRequestSpecificHeaders() const override;"]
    lines += ["    std::string SerializePayload() const override;",
              "    Utils::Json::JsonValue Jsonize() const;"]
    for member in request.members:
        lines += [""] + cpp_model.accessors(name, member)
    lines += ["", "private:"] + cpp_model.member_fields(request.members) + cpp_model.member_flags(request.members)
    lines += ["};", ""]
    return lines


def emit_requests(service):
    ns, info = model_namespace(service), service.info
    base = service.name + "Request"
    header = [GENERATED % service.source, "#pragma once", "",
              '#include "%s"' % header_path(service, "shapes"),
              '#include "sdk/core/http/http_types.h"',
              '#include "sdk/core/velarin_serializable_web_service_request.h"', "",
              "#include <string>", "", "namespace %s {" % service.namespace, "",
              "// Every request of the service: the protocol headers of its calls around the operation's own.",
              "class %s : public VelarinSerializableWebServiceRequest {" % base, "public:",
              "    // The operation's own headers, then \"content-type\" unless they hold one, then the API version.",
              "    Http::HeaderValueCollection GetHeaders() const override;"] + (
             ["    // The target header, naming the operation.",
              "    virtual Http::HeaderValueCollection GetRequestSpecificHeaders() const;"]
             if info.get("sharedTargetHeader") else
             ["    virtual Http::HeaderValueCollection GetRequestSpecificHeaders() const = 0;"]) + [
              "    // Every call sends a JSON object: a payload that fails to print fails the call.",
              "    bool RequiresBody() const override { return true; }",
              "};", "", "}  // namespace %s" % service.namespace, "", "namespace %s {" % ns, ""]
    source = [GENERATED % service.source, '#include "%s"' % header_path(service, "requests"), "",
              '#include "sdk/core/utils/json/json_serializer.h"', '#include "sdk/core/utils/uuid.h"', "",
              "namespace %s {" % service.namespace, "",
              "Http::HeaderValueCollection %s::GetHeaders() const {" % base,
              "    Http::HeaderValueCollection headers = GetRequestSpecificHeaders();",
              "    headers.emplace(\"content-type\", %s);" % cpp_string(info["contentType"]),
              "    headers.emplace(\"x-vlr-api-version\", %s);" % cpp_string(info["apiVersion"]),
              "    return headers;", "}", ""]
    if info.get("sharedTargetHeader"):
        source += ["Http::HeaderValueCollection %s::GetRequestSpecificHeaders() const {" % base,
                   "    return {{\"X-Vlr-Target\", std::string(%s) + GetServiceRequestName()}};"
                   % cpp_string(info["targetPrefix"] + "."), "}", ""]
    source += ["}  // namespace %s" % service.namespace, "", "namespace %s {" % ns, ""]
    for operation in service.operations:
        name = operation.request.name
        header += request_class(service, operation)
        if operation.preset_token:
            member = next(m for m in operation.request.members if m.key == operation.preset_token)
            source += ["%s::%s() {" % (name, name),
                       "    %s = Utils::UUID::PseudoRandomUUID().ToString();" % member.field,
                       "    %sHasBeenSet = true;" % member.field, "}", ""]
        if not info.get("sharedTargetHeader"):
            target = "%s.%s" % (info["targetPrefix"], operation.name)
            source += ["Http::HeaderValueCollection %s::GetRequestSpecificHeaders() const {" % name,
                       "    return {{\"X-Vlr-Target\", %s}};" % cpp_string(target), "}", ""]
        source += ["std::string %s::SerializePayload() const {" % name,
                   "    return Jsonize().View().WriteReadable();", "}", "",
                   "Utils::Json::JsonValue %s::Jsonize() const {" % name]
        source += cpp_model.jsonize_body(operation.request.members) + ["}", ""]
    header.append("}  // namespace %s" % ns)
    source.append("}  // namespace %s" % ns)
    return {header_path(service, "requests"): "\n".join(header) + "\n",
            source_path(service, "requests"): "\n".join(source) + "\n"}


def emit_errors(service):
    marshaller = service.name + "ErrorMarshaller"
    header = [GENERATED % service.source, "#pragma once", "",
              '#include "sdk/core/client/core_errors.h"', '#include "sdk/core/client/zuro_error.h"',
              '#include "sdk/core/client/zuro_error_marshaller.h"', "",
              "namespace %s {" % service.namespace, "",
              "using %sError = Client::ZUROError<Client::CoreErrors>;" % service.name, "",
              "namespace %sErrorMapper {" % service.name,
              "// The service's own error type and retryable kind of an exception name; unknown names give the",
              "// core's unknown-error type.",
              "Client::ZUROError<Client::CoreErrors> GetErrorForName(const char* errorName);",
              "}  // namespace %sErrorMapper" % service.name, "", "}  // namespace %s" % service.namespace, "",
              "namespace Zuro::Client {", "",
              "// The service's exception names ahead of the core's.",
              "class %s : public JsonErrorMarshaller {" % marshaller, "public:",
              "    ZUROError<CoreErrors> FindErrorByName(const char* exceptionName) const override;", "};", "",
              "}  // namespace Zuro::Client"]
    rows = "\n".join("    {%s, %d, %d}," % (cpp_string(name), code, kind) for name, code, kind in service.info["errors"])
    source = [GENERATED % service.source, '#include "%s"' % header_path(service, "errors"), "",
              '#include "sdk/core/client/service_error_table.h"', "",
              "namespace %s {" % service.namespace, "namespace {", "",
              "constexpr Client::ServiceErrorEntry kErrors[] = {", rows, "};", "", "}  // namespace", "",
              "Client::ZUROError<Client::CoreErrors> %sErrorMapper::GetErrorForName(const char* errorName) {"
              % service.name,
              "    return Client::FindServiceError(kErrors, errorName);", "}", "",
              "}  // namespace %s" % service.namespace, "", "namespace Zuro::Client {", "",
              "ZUROError<CoreErrors> %s::FindErrorByName(const char* exceptionName) const {" % marshaller,
              "    ZUROError<CoreErrors> error = %s::%sErrorMapper::GetErrorForName(exceptionName);"
              % (service.namespace, service.name),
              "    if (error.GetErrorType() != CoreErrors::UNKNOWN) return error;",
              "    return JsonErrorMarshaller::FindErrorByName(exceptionName);", "}", "",
              "}  // namespace Zuro::Client"]
    return {header_path(service, "errors"): "\n".join(header) + "\n",
            source_path(service, "errors"): "\n".join(source) + "\n"}


def emit_endpoint_rules(service):
    rules = service.info["rules"]
    path = ROOT / rules["source"]
    description = json.loads(path.read_text(encoding="utf-8"))
    blob = compile_rules.Compiler(description).compile()
    return {rules["header"]: compile_rules.c_header(blob, rules["symbol"], path.name)}


def emit_endpoint_provider(service):
    provider = service.name + "EndpointProvider"
    header = [GENERATED % service.source, "#pragma once", "",
              '#include "sdk/core/endpoint/crt_endpoint_provider.h"', "",
              "namespace %s {" % service.namespace, "",
              "// Resolves the service's endpoints from its compiled rules.",
              "class %s : public Endpoint::BDDEndpointProvider<> {" % provider, "public:", "    %s();" % provider,
              "};", "", "}  // namespace %s" % service.namespace]
    return {header_path(service, "endpoint_provider"): "\n".join(header) + "\n"}


def lifecycle_definitions(client, service_client_name):
    """The set-up and shut-down steps every generated client shares: naming and finishing the client, letting
    go of what operations use, and the endpoint override."""
    return ["void %s::init() {" % client,
            "    SetServiceClientName(%s);" % cpp_string(service_client_name),
            "    if (!Client::InitServiceClient(m_clientConfiguration, m_endpointProvider.get(), GetAllocationTag(),",
            "                                   GetServiceName())) {",
            "        m_isInitialized = false;", "    }", "}", "",
            "void %s::ReleaseAtShutdown() {" % client,
            "    m_clientConfiguration.executor.reset();",
            "    m_clientConfiguration.retryStrategy.reset();",
            "    m_endpointProvider.reset();", "}", "",
            "void %s::OverrideEndpoint(const std::string& endpoint) {" % client,
            "    Client::OverrideServiceEndpoint(m_clientConfiguration, m_endpointProvider.get(), endpoint, "
            "GetServiceName());",
            "}", ""]


def run_operation(client, service_name, name, outcome, make_request, shared_context):
    """The body of a client's road for its operations: the shared call path around one signed POST."""
    if shared_context:
        context = ["    const Client::OperationContext context = OperationContextOf(request);"]
    else:
        context = ["    const Client::OperationContext context{request.GetServiceRequestName(), GetServiceClientName(),",
                   "                                           m_isInitialized, m_operationsInFlight, m_shutdownSignal,",
                   "                                           m_shutdownLock, m_endpointProvider.get(),",
                   "                                           GetTelemetryProvider().get()};"]
    call = "            outcome = %s(endpoint.AccessURI(), request, Http::HttpMethod::HTTP_POST, " % make_request
    indent = " " * (len(call) - len("request, Http::HttpMethod::HTTP_POST, ") - len("endpoint.AccessURI(), "))
    return (["%s %s::%s(const %sRequest& request) const {" % (outcome, client, name, service_name),
             "    %s outcome;" % outcome] + context +
            ["    auto refusal = Client::RunServiceOperation(",
             "        context, request, nullptr, [&](const Endpoint::ZUROEndpoint& endpoint) {",
             "            const SigningParameters signing = SigningParametersOf(endpoint, {Client::SIGV4_SIGNER, "
             "nullptr, nullptr});",
            ] + ([call + "signing.signerName,", indent + "signing.region, signing.serviceName);"]
                 if len(call) + len("signing.signerName,") <= 120 else
                 [call.rstrip(), indent + "signing.signerName, signing.region, signing.serviceName);"]) + [
             "        });",
             "    if (refusal) return %s(std::move(*refusal));" % outcome,
             "    return outcome;", "}", ""])


def emit_client(service):
    info, client = service.info, client_name(service)
    ns = service.namespace
    header = [GENERATED % service.source, "#pragma once", "",
              '#include "%s"' % header_path(service, "errors"),
              '#include "sdk/core/client/client_with_async_template_methods.h"',
              '#include "sdk/core/client/core_outcomes.h"',
              '#include "sdk/core/client/generic_client_configuration.h"',
              '#include "sdk/core/client/pagination_base.h"',
              '#include "sdk/core/client/waiter.h"',
              '#include "sdk/core/client/zuro_json_client.h"',
              '#include "sdk/core/endpoint/endpoint_provider_base.h"'] + (
                  ['#include "sdk/core/no_result.h"'] if any(o.result == NO_RESULT for o in service.operations)
                  else []) + [
              '#include "sdk/core/utils/outcome/outcome.h"', "", "#include <memory>", "#include <string>", "",
              "namespace Zuro::Auth {", "class ZUROCredentials;", "class ZUROCredentialsProvider;",
              "}  // namespace Zuro::Auth", ""] + (
                  ["namespace Zuro::Client {", "struct OperationContext;", "}  // namespace Zuro::Client", ""]
                  if any(o.unparsed_form for o in service.operations) else []) + [
              "namespace %s {" % ns, "", "class %sRequest;" % service.name, "",
              "namespace Model {"]
    header += ["class %s;" % o.request.name for o in service.operations]
    header += ["class %s;" % name for name in service.results]
    header += ["}  // namespace Model", ""]
    header += ["using %sOutcome = Utils::Outcome<%s, %sError>;" % (o.name, result_type(o), service.name)
               for o in service.operations]
    header += ["", "using %sEndpointProviderBase = Endpoint::EndpointProviderBase<>;" % service.name,
               "template <typename ClientT>", "using %sPaginationBase = Client::PaginationBase<ClientT>;" % service.name,
               "template <typename ClientT>", "using %sWaiter = Client::Waiter<ClientT>;" % service.name, "",
               "// The client of the service: one synchronous method per operation, each returning the operation's",
               "// result or the error that ended the call. Any number of threads may call it at once; it is built",
               "// and destroyed while the SDK is started.",
               "class %s : public Client::ZUROJsonClient," % client,
               "%spublic Client::ClientWithAsyncTemplateMethods<%s>," % (" " * (len(client) + 9), client),
               "%spublic %sPaginationBase<%s>," % (" " * (len(client) + 9), service.name, client),
               "%spublic %sWaiter<%s> {" % (" " * (len(client) + 9), service.name, client), "public:",
               "    static const char* GetServiceName() { return %s; }" % cpp_string(info["signingName"]),
               "    static const char* GetAllocationTag() { return %s; }" % cpp_string(client), "",
               "    %s(const std::shared_ptr<Auth::ZUROCredentialsProvider>& credentialsProvider," % client,
               "        %sconst Client::ClientConfiguration& configuration);" % (" " * len(client)),
               "    %s(const Auth::ZUROCredentials& credentials, const Client::ClientConfiguration& configuration);"
               % client,
               "    ~%s() override;" % client, ""]
    header += ["    virtual %sOutcome %s(const Model::%s& request) const;" % (o.name, o.name, o.request.name)
               for o in service.operations]
    unparsed = [o for o in service.operations if o.unparsed_form]
    if unparsed:
        header += ["", "    // The same operations with the reply body left unread in the stream the request's response-stream",
                   "    // factory made; a failed call is decoded as in the parsed form."]
        header += ["    virtual StreamOutcome %sUnparsed(const Model::%s& request) const;" % (o.name, o.request.name)
                   for o in unparsed]
    header += ["",
               "    // Every later call goes to this endpoint; not to be called while operations are in flight.",
               "    void OverrideEndpoint(const std::string& endpoint);",
               "    std::shared_ptr<%sEndpointProviderBase>& accessEndpointProvider() { return m_endpointProvider; }"
               % service.name, "", "private:",
               "    friend class Client::ClientWithAsyncTemplateMethods<%s>;" % client, "",
               "    void init();",
               "    JsonOutcome RunOperation(const %sRequest& request) const;" % service.name,
               ] + (["    StreamOutcome RunUnparsedOperation(const %sRequest& request) const;" % service.name,
                     "    Client::OperationContext OperationContextOf(const %sRequest& request) const;" % service.name]
                    if unparsed else []) + [
               "    bool IsSoleHolderOfHttpClient() const { return GetHttpClient().use_count() == 1; }",
               "    long ShutdownTimeoutMs() const { return m_clientConfiguration.requestTimeoutMs; }",
               "    void ReleaseAtShutdown();", "",
               "    Client::GenericClientConfiguration m_clientConfiguration;",
               "    std::shared_ptr<%sEndpointProviderBase> m_endpointProvider;" % service.name,
               "};", "", "}  // namespace %s" % ns]

    rules = info["rules"]
    tag = cpp_string(client)
    source = [GENERATED % service.source, '#include "%s"' % header_path(service, "client"), "",
              '#include "%s"' % header_path(service, "endpoint_provider"),
              '#include "%s"' % header_path(service, "requests"),
              '#include "%s"' % header_path(service, "results"),
              '#include "%s"' % rules["header"],
              '#include "sdk/core/auth/signer_region.h"',
              '#include "sdk/core/auth/zuro_auth_v4_signer.h"',
              '#include "sdk/core/auth/zuro_credentials_provider.h"',
              '#include "sdk/core/client/service_operation.h"',
              "",
              "namespace %s {" % ns, "",
              "%sEndpointProvider::%sEndpointProvider()" % (service.name, service.name),
              "    : Endpoint::BDDEndpointProvider<>(reinterpret_cast<const char*>(%s), sizeof(%s)) {}"
              % (rules["symbol"], rules["symbol"]), "",
              "%s::%s(const std::shared_ptr<Auth::ZUROCredentialsProvider>& credentialsProvider," % (client, client),
              "%sconst Client::ClientConfiguration& configuration)" % (" " * (2 * len(client) + 3)),
              "    : Client::ZUROJsonClient(configuration,",
              "                             std::make_shared<Client::ZUROAuthV4Signer>(",
              "                                 credentialsProvider, GetServiceName(),",
              "                                 Client::ComputeSignerRegion(configuration.region)),",
              "                             std::make_shared<Client::%sErrorMarshaller>())," % service.name,
              "      m_clientConfiguration(configuration),",
              "      m_endpointProvider(std::make_shared<%sEndpointProvider>()) {" % service.name,
              "    init();", "}", "",
              "%s::%s(const Auth::ZUROCredentials& credentials, const Client::ClientConfiguration& configuration)"
              % (client, client),
              "    : %s(std::make_shared<Auth::SimpleZUROCredentialsProvider>(credentials), configuration) {}"
              % client, "",
              "%s::~%s() {" % (client, client), "    ShutdownSdkClient(this, -1);",
              "    // Operations still running after the shut-down's wait use what the members hold.",
              "    AwaitOperationsInFlight();", "}", "",
              ] + lifecycle_definitions(client, info.get("serviceClientName", service.name))
    source += run_operation(client, service.name, "RunOperation", "JsonOutcome", "MakeRequest", bool(unparsed))
    if unparsed:
        source += ["Client::OperationContext %s::OperationContextOf(const %sRequest& request) const {"
                   % (client, service.name),
                   "    return {request.GetServiceRequestName(), GetServiceClientName(), m_isInitialized,",
                   "            m_operationsInFlight, m_shutdownSignal, m_shutdownLock, m_endpointProvider.get(),",
                   "            GetTelemetryProvider().get()};", "}", ""]
        source += run_operation(client, service.name, "RunUnparsedOperation", "StreamOutcome",
                                "MakeRequestWithUnparsedResponse", True)
    for operation in unparsed:
        source += ["StreamOutcome %s::%sUnparsed(const Model::%s& request) const {"
                   % (client, operation.name, operation.request.name),
                   "    return RunUnparsedOperation(request);", "}", ""]
    for operation in service.operations:
        source += ["%sOutcome %s::%s(const Model::%s& request) const {"
                   % (operation.name, client, operation.name, operation.request.name),
                   "    return Client::ToOperationOutcome<%s>(RunOperation(request));" % result_type(operation),
                   "}", ""]
    source.append("}  // namespace %s" % ns)
    return {header_path(service, "client"): "\n".join(header) + "\n",
            source_path(service, "client"): "\n".join(source) + "\n"}


def emit_operation_list(service):
    """An X-macro over every operation of the interface, in its order: X(operation name)."""
    name = "%s_OPERATIONS" % service.prefix.upper()
    ordered = sorted(service.operations, key=lambda o: o.position or 0)
    lines = [GENERATED % service.source, "#pragma once", "",
             "// Every operation of the client, in its interface order, for code that handles each the same way:",
             "// define X(Operation) and expand %s(X)." % name,
             "#define %s(X) \\" % name]
    lines += ["    X(%s) \\" % o.name for o in ordered[:-1]] + ["    X(%s)" % ordered[-1].name]
    return {header_path(service, "operation_list"): "\n".join(lines) + "\n"}


def emit(service):
    files = {}
    if service.info.get("operationList"):
        files.update(emit_operation_list(service))
    files.update(emit_requests(service))
    files.update(emit_errors(service))
    files.update(emit_endpoint_rules(service))
    files.update(emit_endpoint_provider(service))
    files.update(emit_client(service))
    return files
