"""The REST-JSON protocol form: every operation has its own HTTP method and path below the endpoint; its
members travel as path labels, query parameters, headers or members of a JSON body, and replies are JSON
documents. Emits the request classes with their wire forms, the error table and marshaller, the endpoint
provider over the service's compiled rules, and the client with one method per operation.

Service keys it reads: signingName, contentType, apiVersion, errors ([name, error type, retryable kind]),
rules (compiled rules description, header and symbol), credentialsConstructor (the client can also be built
from given credentials), jsonKeys ("lowerCamelCase": body keys are the member names with a lower-case
first letter), pathFunctions (each operation places its path with a plain function of the request rather than a
closure, which a large client compiles faster) and operationCases (a file of the tests' support code that lists every operation with a call
that sets its required members, or all of them but the first, for checks against a service's own table).

Request member locations (the third word of a member):
  label         the member's value (an enumeration's wire name) as one path segment, where the path names it as
                {Key}; a value that would name no segment of its own (empty, "." or "..") is refused as missing
  query:name    a query parameter, its value URL-encoded; a list gives one parameter per element
  query:name:digit  a boolean query parameter written "1" or "0"
  payload       a document member that is the whole JSON body, as the caller built it
  header:name   a request header, its value as it is
  (none)        a member of the JSON body
An operation with no body member sends no body; one with body members sends a JSON object of the set members
(an empty object when none is set).

Operation keys: method (GET, PUT, POST, DELETE, HEAD, PATCH), path (a text starting with "/", labels as {Key}),
query (a text that replaces the whole query string, such as "?flag=t"), required (member names, checked in
order before anything else), signer ("NullSigner" for an unsigned operation; signed with SigV4 otherwise),
result ("NoResult" when the operation answers nothing but its success), handWritten (the client declares the
operation; its definition is written by hand beside the generated files), streamingBody (the request carries its
body as a stream the caller supplies: its class is written by hand with the operation, which is handWritten).
"""

import re

import cpp_model
from cpp_model import GENERATED, cpp_string, header_path, model_namespace, source_path

from model import NO_RESULT
from protocols import json11
from protocols.rest_xml import METHODS, header_value, location

LABEL = re.compile(r"\{([A-Za-z0-9_]+)\}")


def join(lines):
    return "\n".join(lines) + "\n"


def client_name(service):
    return service.name + "Client"


def body_members(operation):
    return [m for m in operation.request.members if m.location is None]


def payload_member(operation):
    members = [m for m in operation.request.members if m.location == "payload"]
    return members[0] if members else None


def query_statements(member):
    """Statements adding the member to the query string of `uri`."""
    _, name = location(member)
    name, _, form = name.partition(":")
    if member.kind.tag == "list":
        element = type("Element", (), {"kind": member.kind.element, "location": "query"})
        return ["for (const auto& element : %s) uri.AddQueryStringParameter(%s, %s);"
                % (member.field, cpp_string(name), header_value(element, "element"))]
    value = ('%s ? "1" : "0"' % member.field) if form == "digit" else header_value(member, member.field)
    return ["uri.AddQueryStringParameter(%s, %s);" % (cpp_string(name), value)]


def outcome_type(service, operation):
    return "Utils::Outcome<%s, %sError>" % (result_type(operation), service.name)


def result_type(operation):
    return "Zuro::NoResult" if operation.result == NO_RESULT else "Model::%s" % operation.result


# ------------------------------------------------------------------------------------------- requests

def request_class(service, operation):
    request = operation.request
    name = request.name
    lines = ["class %s : public %sRequest {" % (name, service.name), "public:",
             "    const char* GetServiceRequestName() const override { return %s; }" % cpp_string(operation.name)]
    if any(location(m)[0] == "header" for m in request.members):
        lines.append("    Http::HeaderValueCollection GetRequestSpecificHeaders() const override;")
    if any(location(m)[0] == "query" for m in request.members):
        lines.append("    void AddQueryStringParameters(Http::URI& uri) const override;")
    if body_members(operation):
        lines += ["    std::string SerializePayload() const override;", "    Utils::Json::JsonValue Jsonize() const;"]
    elif payload_member(operation) is not None:
        lines += ["    std::string SerializePayload() const override;"]
    for member in request.members:
        lines += [""] + cpp_model.accessors(name, member)
    lines += ["", "private:"] + cpp_model.member_fields(request.members) + cpp_model.member_flags(request.members)
    lines += ["};", ""]
    return lines


def request_definitions(operation):
    name = operation.request.name
    members = operation.request.members
    lines = []
    headers = [m for m in members if location(m)[0] == "header"]
    if headers:
        lines += ["Http::HeaderValueCollection %s::GetRequestSpecificHeaders() const {" % name,
                  "    Http::HeaderValueCollection headers;"]
        lines += ["    if (%sHasBeenSet) headers.emplace(%s, %s);"
                  % (m.field, cpp_string(location(m)[1]), header_value(m, m.field)) for m in headers]
        lines += ["    return headers;", "}", ""]
    query = [m for m in members if location(m)[0] == "query"]
    if query:
        lines += ["void %s::AddQueryStringParameters(Http::URI& uri) const {" % name]
        for m in query:
            statements = query_statements(m)
            if m.kind.tag == "list" or ":" in location(m)[1]:
                lines += ["    if (%sHasBeenSet) {" % m.field] + ["        " + line for line in statements] + ["    }"]
            else:
                lines.append("    if (%sHasBeenSet) %s" % (m.field, statements[0]))
        lines += ["}", ""]
    payload = payload_member(operation)
    if payload is not None:
        lines += ["std::string %s::SerializePayload() const {" % name,
                  "    return %sHasBeenSet ? %s.View().WriteReadable() : std::string(\"{}\");" % (payload.field, payload.field),
                  "}", ""]
    body = body_members(operation)
    if body:
        lines += ["std::string %s::SerializePayload() const {" % name,
                  "    return Jsonize().View().WriteReadable();", "}", "",
                  "Utils::Json::JsonValue %s::Jsonize() const {" % name]
        lines += cpp_model.jsonize_body(body) + ["}", ""]
    return lines


def emit_requests(service):
    ns, info = model_namespace(service), service.info
    base = service.name + "Request"
    documents = any(m.kind.tag == "document" for o in service.operations for m in o.request.members)
    header = [GENERATED % service.source, "#pragma once", "", '#include "%s"' % header_path(service, "shapes"),
              '#include "sdk/core/http/http_types.h"'] + (
             ['#include "sdk/core/utils/json/json_serializer.h"'] if documents else []) + [
              '#include "sdk/core/velarin_serializable_web_service_request.h"', "", "#include <string>", "",
              "namespace Zuro::Http {", "class URI;", "}  // namespace Zuro::Http", "",
              "namespace %s {" % service.namespace, "",
              "// Every request of the service: the operation's own headers, then \"content-type\" unless they hold",
              "// one, then the API version unless they hold one. A request without body members sends no body.",
              "class %s : public VelarinSerializableWebServiceRequest {" % base, "public:",
              "    Http::HeaderValueCollection GetHeaders() const override;",
              "    virtual Http::HeaderValueCollection GetRequestSpecificHeaders() const { return {}; }",
              "    std::string SerializePayload() const override { return {}; }",
              "};", "", "}  // namespace %s" % service.namespace, "", "namespace %s {" % ns, ""]
    source = [GENERATED % service.source, '#include "%s"' % header_path(service, "requests"), "",
              '#include "sdk/core/http/uri.h"', '#include "sdk/core/utils/json/json_serializer.h"', "",
              "namespace %s {" % service.namespace, "",
              "Http::HeaderValueCollection %s::GetHeaders() const {" % base,
              "    Http::HeaderValueCollection headers = GetRequestSpecificHeaders();",
              "    headers.emplace(\"content-type\", %s);" % cpp_string(info["contentType"]),
              "    headers.emplace(\"x-vlr-api-version\", %s);" % cpp_string(info["apiVersion"]),
              "    return headers;", "}", "", "}  // namespace %s" % service.namespace, "", "namespace %s {" % ns, ""]
    for operation in service.operations:
        if operation.definition.get("streamingBody"):
            continue
        header += request_class(service, operation)
        source += request_definitions(operation)
    header.append("}  // namespace %s" % ns)
    source.append("}  // namespace %s" % ns)
    return {header_path(service, "requests"): join(header), source_path(service, "requests"): join(source)}


# ------------------------------------------------------------------------------------------- client

def label_value(member):
    """The text a label member puts into the path: a text as it is, an enumeration as its wire name."""
    if member.kind.tag == "enum":
        return "Model::%s(request.Get%s())" % (cpp_model.value_to_name(member.kind.name), member.key)
    return "request.Get%s()" % member.key


def path_statements(service, operation):
    """Statements placing the operation below the resolved endpoint's URI `uri`."""
    definition = operation.definition
    path = definition["path"]
    if not path.startswith("/"):
        raise SystemExit("%s: the path of %s does not start with /" % (service.source, operation.name))
    keys = {m.key: m for m in operation.request.members}
    lines, fixed = [], []

    def flush():
        if fixed:
            lines.append("uri.AddPathSegments(%s);" % cpp_string("/" + "/".join(fixed)))
            fixed.clear()

    for piece in path.split("/"):
        if not piece:
            continue
        label = LABEL.fullmatch(piece)
        if label is None:
            if "{" in piece:
                raise SystemExit("%s: a label of %s is not a whole path segment" % (service.source, operation.name))
            fixed.append(piece)
            continue
        flush()
        member = keys.get(label.group(1))
        if member is None or location(member)[0] != "label" or member.kind.tag not in ("string", "enum"):
            raise SystemExit("%s: %s names no text label %s" % (service.source, operation.name, label.group(1)))
        lines.append("uri.AddPathSegment(%s);" % label_value(member))
    flush()
    if definition.get("query"):
        lines.append("uri.SetQueryString(%s);" % cpp_string(definition["query"]))
    return lines


def place_path_parameter(service):
    if service.info.get("pathFunctions"):
        return "void (*placePath)(Http::URI& uri, const %sRequest& request)" % service.name
    return "const std::function<void(Http::URI& uri)>& placePath"


def operation_definition(service, operation):
    client = client_name(service)
    definition = operation.definition
    outcome = "%sOutcome" % operation.name
    signer = "Client::NULL_SIGNER" if definition.get("signer") == "NullSigner" else "Client::SIGV4_SIGNER"
    method = "Http::HttpMethod::" + METHODS[definition["method"]]
    lines = ["%s %s::%s(const Model::%s& request) const {" % (outcome, client, operation.name, operation.request.name)]
    required = definition.get("required", [])
    labels = [m.key for m in operation.request.members if location(m)[0] == "label"]
    unknown = [name for name in required if name not in [m.key for m in operation.request.members]]
    if unknown:
        raise SystemExit("%s: %s requires unknown members %s" % (service.source, operation.name, unknown))
    # A label is always required: without it the path would name another resource.
    checked = required + [name for name in labels if name not in required]
    members = {m.key: m for m in operation.request.members}

    def is_set(name):
        # An enumeration label at "not set" has no name to put into the path: it is as missing as an unset one.
        if name in labels and members[name].kind.tag == "enum":
            return "request.%sHasBeenSet() && request.Get%s() != Model::%s::NOT_SET" % (
                name, name, members[name].kind.name)
        return "request.%sHasBeenSet()" % name

    if checked:
        fields = ",\n".join('            {"%s", %s}' % (name, is_set(name)) for name in checked)
        lines += ["    if (auto missing = Client::RequireFields(%s, {" % cpp_string(operation.name), fields + "})) {",
                  "        return %s(std::move(*missing));" % outcome, "    }"]
    label_members = [m for m in operation.request.members if location(m)[0] == "label"]
    if label_members:
        segments = ",\n".join('            {"%s", %s}' % (m.key, label_value(m)) for m in label_members)
        lines += ["    if (auto missing = Client::RequirePathSegments(%s, {" % cpp_string(operation.name),
                  segments + "})) {", "        return %s(std::move(*missing));" % outcome, "    }"]
    lines += ["    return Client::ToOperationOutcome<%s>(" % result_type(operation)]
    if service.info.get("pathFunctions"):
        lines += ["        RunOperation(request, %s, %s, [](Http::URI& uri, const %sRequest& base) {"
                  % (method, signer, service.name)]
        if label_members:
            lines += ["            const auto& request = static_cast<const Model::%s&>(base);" % operation.request.name]
    else:
        lines += ["        RunOperation(request, %s, %s, [&](Http::URI& uri) {" % (method, signer)]
    lines += ["            " + line for line in path_statements(service, operation)]
    lines += ["        }));", "}", ""]
    return lines


def emit_client(service):
    info, client = service.info, client_name(service)
    ns = service.namespace
    with_credentials = info.get("credentialsConstructor", False)
    header = [GENERATED % service.source, "#pragma once", "",
              '#include "%s"' % header_path(service, "errors"),
              '#include "sdk/core/client/client_with_async_template_methods.h"',
              '#include "sdk/core/client/core_outcomes.h"',
              '#include "sdk/core/client/generic_client_configuration.h"',
              '#include "sdk/core/client/pagination_base.h"',
              '#include "sdk/core/client/waiter.h"',
              '#include "sdk/core/client/zuro_json_client.h"',
              '#include "sdk/core/endpoint/endpoint_provider_base.h"',
              '#include "sdk/core/no_result.h"',
              '#include "sdk/core/utils/outcome/outcome.h"', "", "#include <functional>", "#include <memory>",
              "#include <string>", "", "namespace Zuro::Auth {", "class ZUROCredentials;",
              "class ZUROCredentialsProvider;", "}  // namespace Zuro::Auth", "", "namespace Zuro::Http {",
              "class URI;", "}  // namespace Zuro::Http", "", "namespace %s {" % ns, "",
              "class %sRequest;" % service.name, "", "namespace Model {"]
    header += ["class %s;" % o.request.name for o in service.operations]
    header += ["class %s;" % name for name, result in service.results.items() if result.same_as is None]
    header += ["using %s = %s;" % (name, result.same_as) for name, result in service.results.items()
               if result.same_as is not None]
    header += ["}  // namespace Model", ""]
    header += ["using %sOutcome = %s;" % (o.name, outcome_type(service, o)) for o in service.operations]
    header += ["", "using %sEndpointProviderBase = Endpoint::EndpointProviderBase<>;" % service.name,
               "template <typename ClientT>", "using %sPaginationBase = Client::PaginationBase<ClientT>;" % service.name,
               "template <typename ClientT>", "using %sWaiter = Client::Waiter<ClientT>;" % service.name, "",
               "// The client of the service: one synchronous method per operation, each returning the operation's",
               "// result or the error that ended the call. Operations marked unsigned go out without a signature;",
               "// the others are signed with the client's credentials. Any number of threads may call it at once.",
               "class %s : public Client::ZUROJsonClient," % client,
               "%spublic Client::ClientWithAsyncTemplateMethods<%s>," % (" " * (len(client) + 9), client),
               "%spublic %sPaginationBase<%s>," % (" " * (len(client) + 9), service.name, client),
               "%spublic %sWaiter<%s> {" % (" " * (len(client) + 9), service.name, client), "public:",
               "    static const char* GetServiceName() { return %s; }" % cpp_string(info["signingName"]),
               "    static const char* GetAllocationTag() { return %s; }" % cpp_string(client), "",
               "    // Signs with the SDK's default credentials chain.",
               "    explicit %s(const Client::ClientConfiguration& configuration);" % client,
               "    %s(const std::shared_ptr<Auth::ZUROCredentialsProvider>& credentialsProvider," % client,
               "        %sconst Client::ClientConfiguration& configuration);" % (" " * len(client))]
    if with_credentials:
        header.append("    %s(const Auth::ZUROCredentials& credentials, const Client::ClientConfiguration& configuration);"
                      % client)
    header += ["    // Waits for the operations still in flight: what they use stays alive until they end.",
               "    ~%s() override;" % client, ""]
    header += ["    virtual %sOutcome %s(const Model::%s& request) const;" % (o.name, o.name, o.request.name)
               for o in service.operations]
    header += ["",
               "    // Every later call goes to this endpoint; not to be called while operations are in flight.",
               "    void OverrideEndpoint(const std::string& endpoint);",
               "    std::shared_ptr<%sEndpointProviderBase>& accessEndpointProvider() { return m_endpointProvider; }"
               % service.name, "", "protected:",
               "    const char* GetLogTag() const override { return GetAllocationTag(); }", "", "private:",
               "    friend class Client::ClientWithAsyncTemplateMethods<%s>;" % client, "",
               "    void init();",
               "    // The call path every operation shares once its own fields are checked; `placePath` puts the",
               "    // operation below the resolved endpoint.",
               "    JsonOutcome RunOperation(const %sRequest& request, Http::HttpMethod method, const char* signerName,"
               % service.name,
               "                             %s) const;" % place_path_parameter(service),
               "    bool IsSoleHolderOfHttpClient() const { return GetHttpClient().use_count() == 1; }",
               "    long ShutdownTimeoutMs() const { return m_clientConfiguration.requestTimeoutMs; }",
               "    void ReleaseAtShutdown();", "",
               "    Client::GenericClientConfiguration m_clientConfiguration;",
               "    std::shared_ptr<%sEndpointProviderBase> m_endpointProvider;" % service.name,
               "};", "", "}  // namespace %s" % ns]

    rules = info["rules"]
    has_labels = any(location(m)[0] == "label" for o in service.operations for m in o.request.members)
    source = [GENERATED % service.source, '#include "%s"' % header_path(service, "client"), "",
              '#include "%s"' % header_path(service, "endpoint_provider"),
              '#include "%s"' % header_path(service, "requests"),
              '#include "%s"' % header_path(service, "results"),
              '#include "%s"' % rules["header"],
              '#include "sdk/core/auth/signer_region.h"',
              '#include "sdk/core/auth/zuro_auth_v4_signer.h"',
              '#include "sdk/core/auth/zuro_credentials_provider.h"',
              '#include "sdk/core/auth/zuro_null_signer.h"',
              '#include "sdk/core/client/service_operation.h"',
              '#include "sdk/core/endpoint/zuro_endpoint.h"',
              ] + (['#include "sdk/core/client/path_segments.h"'] if has_labels else []) + [
              '#include "sdk/core/forgel/auth/default_identity_resolver.h"',
              '#include "sdk/core/http/uri.h"', "",
              "namespace %s {" % ns, "",
              "%sEndpointProvider::%sEndpointProvider()" % (service.name, service.name),
              "    : Endpoint::BDDEndpointProvider<>(reinterpret_cast<const char*>(%s), sizeof(%s)) {}"
              % (rules["symbol"], rules["symbol"]), "",
              "%s::%s(const Client::ClientConfiguration& configuration)" % (client, client),
              "    : %s(forgel::MakeDefaultCredentialsChain(configuration.credentialProviderConfig), configuration) {}"
              % client, "",
              "%s::%s(const std::shared_ptr<Auth::ZUROCredentialsProvider>& credentialsProvider," % (client, client),
              "%sconst Client::ClientConfiguration& configuration)" % (" " * (2 * len(client) + 3)),
              "    : Client::ZUROJsonClient(configuration,",
              "                             std::make_shared<Client::ZUROAuthV4Signer>(",
              "                                 credentialsProvider, GetServiceName(),",
              "                                 Client::ComputeSignerRegion(configuration.region)),",
              "                             std::make_shared<Client::%sErrorMarshaller>())," % service.name,
              "      m_clientConfiguration(configuration),",
              "      m_endpointProvider(std::make_shared<%sEndpointProvider>()) {" % service.name,
              "    init();", "}", ""]
    if with_credentials:
        source += ["%s::%s(const Auth::ZUROCredentials& credentials, const Client::ClientConfiguration& configuration)"
                   % (client, client),
                   "    : %s(std::make_shared<Auth::SimpleZUROCredentialsProvider>(credentials), configuration) {}"
                   % client, ""]
    source += ["%s::~%s() {" % (client, client), "    ShutdownSdkClient(this, -1);",
               "    AwaitOperationsInFlight();", "}", "",
               ] + json11.lifecycle_definitions(client, info["serviceClientName"]) + [
               "JsonOutcome %s::RunOperation(const %sRequest& request, Http::HttpMethod method, const char* signerName,"
               % (client, service.name),
               "%s%s) const {" % (" " * (len(client) + 25), place_path_parameter(service)),
               "    JsonOutcome outcome;",
               "    const Client::OperationContext context{request.GetServiceRequestName(), GetServiceClientName(),",
               "                                           m_isInitialized, m_operationsInFlight, m_shutdownSignal,",
               "                                           m_shutdownLock, m_endpointProvider.get(),",
               "                                           GetTelemetryProvider().get()};",
               "    auto refusal = Client::RunServiceOperation(",
               "        context, request, nullptr, [&](const Endpoint::ZUROEndpoint& resolved) {",
               "            Endpoint::ZUROEndpoint endpoint = resolved;",
               "            placePath(endpoint.AccessURI()%s);" % (", request" if info.get("pathFunctions") else ""),
               "            const SigningParameters signing = SigningParametersOf(endpoint, {signerName, nullptr, nullptr});",
               "            outcome = MakeRequest(endpoint.AccessURI(), request, method, signing.signerName, signing.region,",
               "                                  signing.serviceName);",
               "        });",
               "    if (refusal) return JsonOutcome(std::move(*refusal));",
               "    return outcome;", "}", ""]
    for operation in service.operations:
        if not operation.definition.get("handWritten"):
            source += operation_definition(service, operation)
    source.append("}  // namespace %s" % ns)
    return {header_path(service, "client"): join(header), source_path(service, "client"): join(source)}


def sample_value(member):
    """A value that names a segment of its own, for a required member of the operation cases."""
    kind = member.kind
    if kind.tag == "string":
        return '"%s"' % {"DomainIdentifier": "dzd_local", "Identifier": "conn-lumara"}.get(member.key, "v1")
    if kind.tag == "enum":
        return "static_cast<Model::%s>(1)" % kind.name
    if kind.tag == "list" and kind.element.tag == "string":
        return '{"v1"}'
    if kind.tag in ("int32", "int64"):
        return "1"
    if kind.tag == "bool":
        return "true"
    raise SystemExit("no sample value for a required %s member" % kind.tag)


def emit_operation_cases(service, path):
    client = client_name(service)
    lines = [GENERATED % service.source,
             '#include "%s"' % path.replace(".cpp", ".h"), "",
             '#include "%s"' % header_path(service, "client"), '#include "%s"' % header_path(service, "requests"),
             '#include "%s"' % header_path(service, "results"), "",
             "namespace %s::Testing {" % service.namespace, "",
             "const std::vector<OperationCase>& AllOperations() {",
             "    static const std::vector<OperationCase> cases = {"]
    for operation in service.operations:
        keys = {m.key: m for m in operation.request.members}
        required = operation.definition.get("required", [])
        first = cpp_string(required[0]) if required else "nullptr"
        lines.append("        {%s, %s, [](const %s& client, bool complete) -> Failure {" % (cpp_string(operation.name), first, client))
        lines.append("             Model::%s request;" % operation.request.name)
        for index, name in enumerate(required):
            statement = "request.Set%s(%s);" % (name, sample_value(keys[name]))
            lines.append("             %s" % (statement if index else "if (complete) " + statement))
        lines += ["             auto outcome = client.%s(request);" % operation.name,
                  "             return outcome.IsSuccess() ? Failure{} : Failure{outcome.GetError().GetExceptionName(),",
                  "                                                           outcome.GetError().GetMessage()};",
                  "         }},"]
    lines += ["    };", "    return cases;", "}", "", "}  // namespace %s::Testing" % service.namespace]
    return {path: join(lines)}


def emit(service):
    for operation in service.operations:
        for member in operation.request.members:
            if location(member)[0] not in ("", "label", "query", "header", "payload"):
                raise SystemExit("%s: %s.%s has no REST-JSON location %r"
                                 % (service.source, operation.request.name, member.key, member.location))
    files = {}
    files.update(emit_requests(service))
    files.update(json11.emit_errors(service))
    files.update(json11.emit_endpoint_rules(service))
    files.update(json11.emit_endpoint_provider(service))
    files.update(emit_client(service))
    if service.info.get("operationCases"):
        files.update(emit_operation_cases(service, service.info["operationCases"]))
    return files
