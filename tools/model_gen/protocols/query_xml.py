"""The query protocol form: every operation is a POST of a URL-encoded form body ("Action=<operation>&",
the set members, "Version=<api version>") to the service's endpoint; replies are XML documents whose result
element is named after the result class. Emits the shape and result classes with their XML readers and form
writers (in place of the JSON ones), the request classes, the error table over the XML error marshaller, the
endpoint provider and the client. The client also makes presigned GET URLs of any of its requests, the form
body as the query string (CreatePresignedUrl).

Service keys it reads: signingName, apiVersion, errors and rules (as the JSON 1.1 form). An operation marked
"unsigned": true goes out without a signature (its auth-scheme option is the no-auth one). A shape may name
the wire keys of its members that differ from the member names ("wireNames").
"""

import cpp_model
from cpp_model import GENERATED, cpp_string, header_path, source_path, model_namespace
from protocols import json11


def wire_name(shape, member):
    return shape.definition.get("wireNames", {}).get(member.key, member.key)


def is_unsigned(operation):
    return bool(operation.definition.get("unsigned"))


# ------------------------------------------------------------------------------------------- form writing

def form_statements(kind, value, key):
    """Statements appending one value of the kind under the key expression `key` to `body`."""
    if kind.tag in ("string", "bool", "timestamp"):
        return ["QueryProtocol::AppendField(body, %s, %s);" % (key, value)]
    if kind.tag in ("int32", "int64"):
        return ["QueryProtocol::AppendField(body, %s, static_cast<int64_t>(%s));" % (key, value)]
    if kind.tag == "shape":
        return ["%s.OutputToForm(body, %s);" % (value, key)]
    if kind.tag == "list":
        return (["if (%s.empty()) QueryProtocol::AppendEmptyList(body, %s);" % (value, key),
                 "for (std::size_t i = 0; i < %s.size(); ++i) {" % value]
                + ["    " + line for line in form_statements(kind.element, "%s[i]" % value,
                                                             "QueryProtocol::MemberKey(%s, i)" % key)]
                + ["}"])
    raise SystemExit("no form writing for a %s" % kind.tag)


def form_body(shape, prefix):
    """Statements writing the set members of a shape, each key after the expression `prefix`."""
    lines = []
    for member in shape.members:
        key = "%s + %s" % (prefix, cpp_string(wire_name(shape, member))) if prefix else \
            cpp_string(wire_name(shape, member))
        statements = form_statements(member.kind, member.field, key)
        if len(statements) == 1:
            lines.append("    if (%sHasBeenSet) %s" % (member.field, statements[0]))
        else:
            lines.append("    if (%sHasBeenSet) {" % member.field)
            lines.extend("        " + line for line in statements)
            lines.append("    }")
    return lines


# ------------------------------------------------------------------------------------------- XML reading

def read_statements(kind, field, node):
    readers = {"string": "ReadString", "int32": "ReadInt32", "int64": "ReadInt64", "bool": "ReadBool",
               "timestamp": "ReadDateTime"}
    if kind.tag in readers:
        return ["%s = QueryProtocol::%s(%s);" % (field, readers[kind.tag], node)]
    if kind.tag == "shape":
        return ["%s = %s;" % (field, node)]
    if kind.tag == "map" and kind.element.tag == "string":
        return ["QueryProtocol::ReadStringMap(%s, %s);" % (node, field)]
    raise SystemExit("no XML reading for a %s" % kind.tag)


def parse_members(members, node):
    lines = []
    for member in members:
        lines.append("    if (const Utils::Xml::XmlNode element = QueryProtocol::Child(%s, %s); !element.IsNull()) {"
                     % (node, cpp_string(member.key)))
        lines.extend("        " + line for line in read_statements(member.kind, member.field, "element"))
        lines.append("        %sHasBeenSet = true;" % member.field)
        lines.append("    }")
    return lines


# ------------------------------------------------------------------------------------------ shapes, results

def shape_class(shape, parsed, written):
    name = shape.name
    lines = ["class %s {" % name, "public:", "    %s() = default;" % name]
    if parsed:
        lines += ["    explicit %s(const Utils::Xml::XmlNode& node);" % name,
                  "    // Fills the members whose elements the node holds; a null node changes nothing.",
                  "    %s& operator=(const Utils::Xml::XmlNode& node);" % name]
    if written:
        lines += ["    // The members that have been set, as form fields below `location` (\"<location>.<key>=\").",
                  "    void OutputToForm(std::string& body, const std::string& location) const;"]
    for member in shape.members:
        lines += [""] + cpp_model.accessors(name, member)
    lines += ["", "private:"] + cpp_model.member_fields(shape.members) + cpp_model.member_flags(shape.members)
    return lines + ["};", ""]


def emit_shapes(service, parsed, written):
    ns = model_namespace(service)
    header = [GENERATED % service.source, "#pragma once", "",
              '#include "%s"' % header_path(service, "enums"), '#include "sdk/core/utils/date/date_time.h"', "",
              "#include <cstdint>", "#include <map>", "#include <string>", "#include <vector>", "",
              "namespace Zuro::Utils::Xml {", "class XmlNode;", "}  // namespace Zuro::Utils::Xml", "",
              "namespace %s {" % ns, ""]
    order = service.shape_order()
    header += ["class %s;" % name for name in order] + [""]
    source = [GENERATED % service.source, '#include "%s"' % header_path(service, "shapes"), "",
              '#include "sdk/core/client/query_protocol.h"', "", "namespace %s {" % ns, "",
              "namespace QueryProtocol = Client::QueryProtocol;", ""]
    for name in order:
        shape = service.shapes[name]
        header += shape_class(shape, name in parsed, name in written)
        if name in parsed:
            source += ["%s::%s(const Utils::Xml::XmlNode& node) {" % (name, name), "    *this = node;", "}", "",
                       "%s& %s::operator=(const Utils::Xml::XmlNode& node) {" % (name, name),
                       "    if (node.IsNull()) return *this;"]
            source += parse_members(shape.members, "node") + ["    return *this;", "}", ""]
        if name in written:
            source += ["void %s::OutputToForm(std::string& body, const std::string& location) const {" % (name)]
            source += form_body(shape, 'location + "."') + ["}", ""]
    header.append("}  // namespace %s" % ns)
    source.append("}  // namespace %s" % ns)
    return {header_path(service, "shapes"): "\n".join(header) + "\n",
            source_path(service, "shapes"): "\n".join(source) + "\n"}


def result_class(result):
    name = result.name
    service_result = "VelarinWebServiceResult<Utils::Xml::XmlDocument>"
    lines = ["class %s {" % name, "public:", "    %s() = default;" % name,
             "    explicit %s(const %s& result);" % (name, service_result),
             "    // The members whose elements the reply's result element holds, its request id and status.",
             "    %s& AssignFromXml(const %s& result);" % (name, service_result)]
    for member in result.members:
        lines += [""] + cpp_model.accessors(name, member)
    lines += ["",
              "    const ResponseMetadata& GetResponseMetadata() const { return m_responseMetadata; }",
              "    bool ResponseMetadataHasBeenSet() const { return m_responseMetadataHasBeenSet; }",
              "    Http::HttpResponseCode GetHttpResponseCode() const { return m_httpResponseCode; }",
              "", "private:"]
    lines += cpp_model.member_fields(result.members)
    lines += ["    ResponseMetadata m_responseMetadata;", cpp_model.RESPONSE_CODE_FIELD]
    lines += cpp_model.member_flags(result.members) + ["    bool m_responseMetadataHasBeenSet = false;", "};", ""]
    return lines


def emit_results(service):
    ns = model_namespace(service)
    service_result = "VelarinWebServiceResult<Utils::Xml::XmlDocument>"
    header = [GENERATED % service.source, "#pragma once", "",
              '#include "%s"' % header_path(service, "shapes"), '#include "sdk/core/http/http_types.h"',
              '#include "sdk/core/utils/xml/xml_serializer.h"',
              '#include "sdk/core/velarin_web_service_result.h"', "", "namespace %s {" % ns, ""]
    source = [GENERATED % service.source, '#include "%s"' % header_path(service, "results"), "",
              '#include "sdk/core/client/query_protocol.h"', '#include "sdk/core/utils/logging/log_macros.h"', "",
              "namespace %s {" % ns, "", "namespace QueryProtocol = Client::QueryProtocol;", ""]
    for name, result in service.results.items():
        header += result_class(result)
        tag = cpp_string("%s::%s" % (ns, name))
        source += ["%s::%s(const %s& result) {" % (name, name, service_result), "    AssignFromXml(result);", "}", "",
                   "%s& %s::AssignFromXml(const %s& result) {" % (name, name, service_result),
                   "    m_httpResponseCode = result.GetResponseCode();",
                   "    const Utils::Xml::XmlNode root = result.GetPayload().GetRootElement();",
                   "    if (root.IsNull()) return *this;",
                   "    const Utils::Xml::XmlNode resultNode =",
                   "        root.GetName() == %s ? root : root.FirstChild(%s);" % (cpp_string(name), cpp_string(name))]
        source += parse_members(result.members, "resultNode")
        source += ["    m_responseMetadata = root.FirstChild(\"ResponseMetadata\");",
                   "    m_responseMetadataHasBeenSet = true;",
                   "    ZURO_LOGSTREAM_DEBUG(%s, \"x-vlrn-request-id: \" << m_responseMetadata.GetRequestId());" % tag,
                   "    return *this;", "}", ""]
    header.append("}  // namespace %s" % ns)
    source.append("}  // namespace %s" % ns)
    return {header_path(service, "results"): "\n".join(header) + "\n",
            source_path(service, "results"): "\n".join(source) + "\n"}


# --------------------------------------------------------------------------------------------- requests

def request_class(service, operation):
    request = operation.request
    name = request.name
    lines = ["class %s : public %sRequest {" % (name, service.name), "public:",
             "    const char* GetServiceRequestName() const override { return %s; }" % cpp_string(operation.name),
             "    std::string SerializePayload() const override;"]
    if is_unsigned(operation):
        lines += ["    // Sent unsigned: the caller has no credentials yet.",
                  "    std::vector<forgel::AuthSchemeOption> GetAuthSchemeOptions() const override {",
                  "        return {forgel::AuthSchemeOption(forgel::kNoAuthSchemeId)};", "    }"]
    for member in request.members:
        lines += [""] + cpp_model.accessors(name, member)
    lines += ["", "private:"] + cpp_model.member_fields(request.members) + cpp_model.member_flags(request.members)
    return lines + ["};", ""]


def emit_requests(service):
    ns, info = model_namespace(service), service.info
    base = service.name + "Request"
    header = [GENERATED % service.source, "#pragma once", "",
              '#include "%s"' % header_path(service, "shapes"),
              '#include "sdk/core/forgel/auth/auth_scheme_option.h"',
              '#include "sdk/core/http/http_types.h"',
              '#include "sdk/core/velarin_serializable_web_service_request.h"', "",
              "#include <string>", "#include <vector>", "", "namespace %s {" % service.namespace, "",
              "// Every request of the service: a form body naming the operation and the API version.",
              "class %s : public VelarinSerializableWebServiceRequest {" % base, "public:",
              "    // The operation's own headers, then the form content type unless they hold one, then the API version.",
              "    Http::HeaderValueCollection GetHeaders() const override;",
              "    // The form body as the URI's query string (presigned requests).",
              "    void DumpBodyToUrl(Http::URI& uri) const override;",
              "    virtual Http::HeaderValueCollection GetRequestSpecificHeaders() const { return {}; }",
              "    // No-auth for the operations that go out unsigned.",
              "    bool IsUnsigned() const;",
              "};", "", "}  // namespace %s" % service.namespace, "", "namespace %s {" % ns, ""]
    version = cpp_string(info["apiVersion"])
    source = [GENERATED % service.source, '#include "%s"' % header_path(service, "requests"), "",
              '#include "sdk/core/client/query_protocol.h"', '#include "sdk/core/forgel/xml/presigned_url_builders.h"',
              "",
              "#include <cstring>", "", "namespace %s {" % service.namespace, "",
              "Http::HeaderValueCollection %s::GetHeaders() const {" % base,
              "    Http::HeaderValueCollection headers = GetRequestSpecificHeaders();",
              "    headers.emplace(\"content-type\", \"application/x-www-form-urlencoded\");",
              "    headers.emplace(\"x-vlr-api-version\", %s);" % version,
              "    return headers;", "}", "",
              "void %s::DumpBodyToUrl(Http::URI& uri) const {" % base,
              "    forgel::client::PutPayloadInQuery(uri, *this);", "}", "",
              "bool %s::IsUnsigned() const {" % base,
              "    for (const forgel::AuthSchemeOption& option : GetAuthSchemeOptions()) {",
              "        if (std::strcmp(option.schemeName, forgel::kNoAuthSchemeId) == 0) return true;",
              "    }",
              "    return false;", "}", "",
              "}  // namespace %s" % service.namespace, "", "namespace %s {" % ns, "",
              "namespace QueryProtocol = Client::QueryProtocol;", ""]
    for operation in service.operations:
        name = operation.request.name
        header += request_class(service, operation)
        source += ["std::string %s::SerializePayload() const {" % name,
                   "    std::string body = \"Action=%s&\";" % operation.name]
        source += form_body(operation.request, None)
        source += ["    body += \"Version=\" %s;" % version, "    return body;", "}", ""]
    header.append("}  // namespace %s" % ns)
    source.append("}  // namespace %s" % ns)
    return {header_path(service, "requests"): "\n".join(header) + "\n",
            source_path(service, "requests"): "\n".join(source) + "\n"}


def emit_errors(service):
    # The JSON form's table and marshaller, over the XML error bodies.
    return {path: text.replace("JsonErrorMarshaller", "XmlErrorMarshaller")
            for path, text in json11.emit_errors(service).items()}


# --------------------------------------------------------------------------------------------- client

def emit_client(service):
    info, client = service.info, service.name + "Client"
    ns = service.namespace
    header = [GENERATED % service.source, "#pragma once", "",
              '#include "%s"' % header_path(service, "errors"),
              '#include "sdk/core/client/client_with_async_template_methods.h"',
              '#include "sdk/core/client/core_outcomes.h"',
              '#include "sdk/core/client/generic_client_configuration.h"',
              '#include "sdk/core/client/zuro_xml_client.h"',
              '#include "sdk/core/endpoint/endpoint_provider_base.h"',
              '#include "sdk/core/utils/outcome/outcome.h"', "", "#include <memory>", "#include <string>", "",
              "namespace Zuro::Auth {", "class ZUROCredentials;", "class ZUROCredentialsProvider;",
              "}  // namespace Zuro::Auth", "", "namespace %s {" % ns, "", "class %sRequest;" % service.name, "",
              "namespace Model {"]
    header += ["class %s;" % o.request.name for o in service.operations]
    header += ["class %s;" % name for name in service.results]
    header += ["}  // namespace Model", ""]
    header += ["using %sOutcome = Utils::Outcome<Model::%s, %sError>;" % (o.name, o.result, service.name)
               for o in service.operations]
    header += ["", "using %sEndpointProviderBase = Endpoint::EndpointProviderBase<>;" % service.name, "",
               "// The client of the service: one synchronous method per operation, each returning the operation's",
               "// result or the error that ended the call. Operations marked unsigned go out without a signature;",
               "// the others are signed with the client's credentials. Any number of threads may call it at once.",
               "class %s : public Client::ZUROXMLClient, public Client::ClientWithAsyncTemplateMethods<%s> {"
               % (client, client), "public:",
               "    static const char* GetServiceName() { return %s; }" % cpp_string(info["signingName"]),
               "    static const char* GetAllocationTag() { return %s; }" % cpp_string(client), "",
               "    // Signs with the SDK's default credentials chain.",
               "    explicit %s(const Client::ClientConfiguration& configuration);" % client,
               "    %s(const std::shared_ptr<Auth::ZUROCredentialsProvider>& credentialsProvider," % client,
               "        %sconst Client::ClientConfiguration& configuration);" % (" " * len(client)),
               "    %s(const Auth::ZUROCredentials& credentials, const Client::ClientConfiguration& configuration);"
               % client,
               "    // Waits for the operations still in flight: what they use stays alive until they end.",
               "    ~%s() override;" % client, ""]
    header += ["    virtual %sOutcome %s(const Model::%s& request) const;" % (o.name, o.name, o.request.name)
               for o in service.operations]
    header += ["",
               "    // A GET URL that carries the request's form body and its SigV4 signature (valid for an hour), with",
               "    // the endpoint resolved for the region (the configuration's when empty); \"\" when none can be made",
               "    // (the reason is logged).",
               "    std::string CreatePresignedUrl(const %sRequest& request, const std::string& region) const;"
               % service.name, "",
               "    // Every later call goes to this endpoint; not to be called while operations are in flight.",
               "    void OverrideEndpoint(const std::string& endpoint);",
               "    std::shared_ptr<%sEndpointProviderBase>& accessEndpointProvider() { return m_endpointProvider; }"
               % service.name, "", "private:",
               "    friend class Client::ClientWithAsyncTemplateMethods<%s>;" % client, "",
               "    void init();",
               "    XmlOutcome RunOperation(const %sRequest& request) const;" % service.name,
               "    bool IsSoleHolderOfHttpClient() const { return GetHttpClient().use_count() == 1; }",
               "    long ShutdownTimeoutMs() const { return m_clientConfiguration.requestTimeoutMs; }",
               "    void ReleaseAtShutdown();", "",
               "    Client::GenericClientConfiguration m_clientConfiguration;",
               "    std::shared_ptr<%sEndpointProviderBase> m_endpointProvider;" % service.name,
               "};", "", "}  // namespace %s" % ns]

    rules = info["rules"]
    source = [GENERATED % service.source, '#include "%s"' % header_path(service, "client"), "",
              '#include "%s"' % header_path(service, "endpoint_provider"),
              '#include "%s"' % header_path(service, "requests"),
              '#include "%s"' % header_path(service, "results"),
              '#include "%s"' % rules["header"],
              '#include "sdk/core/auth/signer_region.h"',
              '#include "sdk/core/auth/zuro_auth_signer_provider.h"',
              '#include "sdk/core/auth/zuro_auth_v4_signer.h"',
              '#include "sdk/core/auth/zuro_credentials_provider.h"',
              '#include "sdk/core/auth/zuro_null_signer.h"',
              '#include "sdk/core/client/query_form_presigned_url.h"',
              '#include "sdk/core/client/service_operation.h"',
              '#include "sdk/core/forgel/auth/default_identity_resolver.h"',
              "", "#include <optional>", "",
              "namespace %s {" % ns, "",
              "namespace {", "",
              "std::shared_ptr<Client::ZUROAuthSignerProvider> SignersFor(",
              "    const std::shared_ptr<Auth::ZUROCredentialsProvider>& credentialsProvider,",
              "    const Client::ClientConfiguration& configuration) {",
              "    return std::make_shared<Client::DefaultAuthSignerProvider>(std::make_shared<Client::ZUROAuthV4Signer>(",
              "        credentialsProvider, %s::GetServiceName(), Client::ComputeSignerRegion(configuration.region)));"
              % client,
              "}", "", "}  // namespace", "",
              "%sEndpointProvider::%sEndpointProvider()" % (service.name, service.name),
              "    : Endpoint::BDDEndpointProvider<>(reinterpret_cast<const char*>(%s), sizeof(%s)) {}"
              % (rules["symbol"], rules["symbol"]), "",
              "%s::%s(const Client::ClientConfiguration& configuration)" % (client, client),
              "    : %s(forgel::MakeDefaultCredentialsChain(configuration.credentialProviderConfig), configuration) {}"
              % client, "",
              "%s::%s(const std::shared_ptr<Auth::ZUROCredentialsProvider>& credentialsProvider," % (client, client),
              "%sconst Client::ClientConfiguration& configuration)" % (" " * (2 * len(client) + 3)),
              "    : Client::ZUROXMLClient(configuration, SignersFor(credentialsProvider, configuration),",
              "                            std::make_shared<Client::%sErrorMarshaller>())," % service.name,
              "      m_clientConfiguration(configuration),",
              "      m_endpointProvider(std::make_shared<%sEndpointProvider>()) {" % service.name,
              "    init();", "}", "",
              "%s::%s(const Auth::ZUROCredentials& credentials, const Client::ClientConfiguration& configuration)"
              % (client, client),
              "    : %s(std::make_shared<Auth::SimpleZUROCredentialsProvider>(credentials), configuration) {}"
              % client, "",
              "%s::~%s() {" % (client, client), "    ShutdownSdkClient(this, -1);",
              "    AwaitOperationsInFlight();", "}", "",
              ] + json11.lifecycle_definitions(client, service.name) + [
              "XmlOutcome %s::RunOperation(const %sRequest& request) const {" % (client, service.name),
              "    // XML documents are not assignable: the exchange's outcome is made in place.",
              "    std::optional<XmlOutcome> outcome;",
              "    const Client::OperationContext context{request.GetServiceRequestName(), GetServiceClientName(),",
              "                                           m_isInitialized, m_operationsInFlight, m_shutdownSignal,",
              "                                           m_shutdownLock, m_endpointProvider.get(),",
              "                                           GetTelemetryProvider().get()};",
              "    auto refusal = Client::RunServiceOperation(",
              "        context, request, nullptr, [&](const Endpoint::ZUROEndpoint& endpoint) {",
              "            // An unsigned operation stays unsigned whatever auth scheme the endpoint names.",
              "            const SigningParameters signing =",
              "                request.IsUnsigned() ? SigningParameters{Client::NULL_SIGNER, nullptr, nullptr}",
              "                                     : SigningParametersOf(endpoint, {Client::SIGV4_SIGNER, nullptr, nullptr});",
              "            outcome.emplace(MakeRequest(endpoint.AccessURI(), request, Http::HttpMethod::HTTP_POST,",
              "                                        signing.signerName, signing.region, signing.serviceName));",
              "        });",
              "    if (refusal) return XmlOutcome(std::move(*refusal));",
              "    return std::move(*outcome);", "}", "",
              "std::string %s::CreatePresignedUrl(const %sRequest& request, const std::string& region) const {"
              % (client, service.name),
              "    return Client::PresignQueryFormRequest(*this, m_endpointProvider, request, region, GetServiceName());",
              "}", ""]
    for operation in service.operations:
        source += ["%sOutcome %s::%s(const Model::%s& request) const {"
                   % (operation.name, client, operation.name, operation.request.name),
                   "    return Client::ToOperationOutcome<Model::%s>(RunOperation(request));" % operation.result,
                   "}", ""]
    source.append("}  // namespace %s" % ns)
    return {header_path(service, "client"): "\n".join(header) + "\n",
            source_path(service, "client"): "\n".join(source) + "\n"}


def emit_model(service):
    parsed = set(service.reachable_shapes(service.results.values())) | {"ResponseMetadata"}
    written = set(service.reachable_shapes([operation.request for operation in service.operations]))
    files = cpp_model.emit_enums(service)
    files.update(emit_shapes(service, parsed, written))
    files.update(emit_results(service))
    return files


def emit(service):
    files = {}
    files.update(emit_requests(service))
    files.update(emit_errors(service))
    files.update(json11.emit_endpoint_rules(service))
    files.update(json11.emit_endpoint_provider(service))
    files.update(emit_client(service))
    return files
