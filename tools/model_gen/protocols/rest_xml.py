"""The REST-XML protocol form: every operation is a request on the bucket's (or the object's) address with its
own HTTP method, a query marker naming the sub-resource, members carried in headers, in the query and as an XML
body, and replies read from XML documents, headers, or a body stream.

Emits the enumerations, the shapes and results with their XML readers (and writers for request bodies), the
request classes, the error table, the endpoint rules and the client with one method per operation. The
client derives from a hand-written base (service key "clientBase") that holds what is not regular: the call
pipeline (InvokeOperation, InvokeStreamOperation), signing and sessions.

Member locations (the third word of a member):
  requests:  context:Name   endpoint parameter Name (text)          header:name   a request header
             headers:prefix one header per map entry                query:name    a query parameter
             isoHeader:name a header holding an ISO 8601 date (other dates: RFC 822)
             pathHeader:name a header holding a text percent-encoded as a path (every slash kept)
             extraQuery     the map's entries whose names begin with "x-"
             payload:Root   the shape written as the XML body under the root element Root
             (none)         not sent
  results:   header:name, isoHeader:name, headers:prefix, body (the body stream), root (the whole root element as
             a shape), rootText (the root element's text),
  and shapes element:Name (another element name), wrapped:Item or wrapped:Wrapper/Item (a list inside a
             wrapper element), flat:Item (list items under another name), attribute:Name (an attribute of the
             shape's own element, its namespace declared on that element when written); otherwise the element
             named as the member (lists: items of that name, side by side)

Operation keys: method (GET, PUT, POST, DELETE, HEAD), path ("key": the request's Key as path segments, or a
fixed text starting with "/"), marker (a query marker such as "?acl"), required (member names, checked in
order), streamResult (the reply body is handed over as a stream), streamingBody (the request body is a stream),
embeddedErrors (a successful reply may hold an Error document), contextFlags (boolean endpoint parameters set to
true), contextMembers (members sent as endpoint parameters of their own name besides their location), baseOperation (the hand-written base declares the method), asyncForms (queued and handler forms on the
client's executor), bodyRoot (the request's members located "element" or "element:Name" are written as the
elements of an XML body under this root), eventStream ({"handler", "header"}: the reply is an event stream decoded
into the request's handler of that class), result ("NoResult" when the reply carries nothing to read),
checksumAlgorithm ({"member", "default"}: the enumeration member naming the algorithm the checksum interceptor
uses for the request body, and the algorithm used when the caller chose none), responseChecksums ({"member",
"algorithms"}: the enumeration member whose value ENABLED asks for the reply body to be checked, and the algorithms
offered for it, in the order the interceptor tries them).
"""

import cpp_model
from cpp_model import GENERATED, cpp_string, cpp_type, header_path, model_namespace, name_to_value, source_path
from cpp_model import value_to_name
from model import NO_RESULT

from protocols import json11

# Where a result member is read from a reply header.
HEADER_LOCATIONS = ("header", "isoHeader", "headers")
METHODS = {"GET": "HTTP_GET", "POST": "HTTP_POST", "DELETE": "HTTP_DELETE", "PUT": "HTTP_PUT", "HEAD": "HTTP_HEAD",
           "PATCH": "HTTP_PATCH"}


def location(member):
    text = member.location or ""
    kind, _, argument = text.partition(":")
    return kind, argument


def join(lines):
    return "\n".join(lines) + "\n"


# ------------------------------------------------------------------------------------------- XML reading

def scalar_from_node(kind, node, raw=False):
    if kind.tag == "string":
        return "Client::XmlModel::%s(%s)" % ("RawText" if raw else "Text", node)
    if kind.tag == "int32":
        return "Client::XmlModel::Int32(%s)" % node
    if kind.tag == "int64":
        return "Client::XmlModel::Int64(%s)" % node
    if kind.tag == "double":
        return "Client::XmlModel::Double(%s)" % node
    if kind.tag == "bool":
        return "Client::XmlModel::Bool(%s)" % node
    if kind.tag == "timestamp":
        return "Client::XmlModel::Date(%s)" % node
    if kind.tag == "enum":
        text = "Utils::StringUtils::Trim(Client::XmlModel::RawText(%s))" % node if raw else \
            "Client::XmlModel::Trimmed(%s)" % node
        return "%s(%s)" % (name_to_value(kind.name), text)
    if kind.tag == "shape":
        return "%s(%s)" % (kind.name, node)
    raise SystemExit("no XML reading for %s" % kind.tag)


def element_reading(member, parent):
    """Statements filling an element-fed member from the children of `parent`."""
    kind, field, flag = member.kind, member.field, member.field + "HasBeenSet"
    where, argument = location(member)
    if kind.tag == "list":
        if where == "wrapped":
            wrapper, _, item = argument.rpartition("/")
            wrapper = wrapper or member.key
            return ["if (const Utils::Xml::XmlNode wrapper = %s.FirstChild(%s); !wrapper.IsNull()) {"
                    % (parent, cpp_string(wrapper)),
                    "    for (Utils::Xml::XmlNode item = wrapper.FirstChild(%s); !item.IsNull(); item = item.NextNode(%s)) {"
                    % (cpp_string(item), cpp_string(item)),
                    "        %s.push_back(%s);" % (field, scalar_from_node(kind.element, "item", raw=True)),
                    "    }", "    %s = true;" % flag, "}"]
        item = argument if where == "flat" else member.key
        return ["for (Utils::Xml::XmlNode item = %s.FirstChild(%s); !item.IsNull(); item = item.NextNode(%s)) {"
                % (parent, cpp_string(item), cpp_string(item)),
                "    %s.push_back(%s);" % (field, scalar_from_node(kind.element, "item", raw=True)),
                "    %s = true;" % flag, "}"]
    if kind.tag == "map":
        raise SystemExit("no XML reading for a map member %s" % member.key)
    name = argument if where == "element" and argument else member.key
    return ["if (const Utils::Xml::XmlNode child = %s.FirstChild(%s); !child.IsNull()) {" % (parent, cpp_string(name)),
            "    %s = %s;" % (field, scalar_from_node(kind, "child")),
            "    %s = true;" % flag, "}"]


def attribute_reading(member, node):
    """Statements filling an attribute member from the element itself; an empty or absent attribute leaves it
    unset. The parser has already decoded the value's entities: it is only trimmed (text: taken as it is), as
    decoding it a second time would turn a literal "&lt;" into "<"."""
    kind, field, flag = member.kind, member.field, member.field + "HasBeenSet"
    if kind.tag == "string":
        value = "value"
    elif kind.tag == "enum":
        value = "%s(Utils::StringUtils::Trim(value))" % name_to_value(kind.name)
    else:
        raise SystemExit("no XML attribute reading for %s" % kind.tag)
    return ["if (const std::string value = %s.GetAttributeValue(%s); !value.empty()) {"
            % (node, cpp_string(member.xml_attribute)),
            "    %s = %s;" % (field, value), "    %s = true;" % flag, "}"]


def header_reading(member, owner):
    kind, field, flag = member.kind, member.field, member.field + "HasBeenSet"
    where, name = location(member)
    if where == "headers":
        return ["%s = Client::XmlModel::PrefixedHeaders(headers, %s, %s) || %s;" % (flag, cpp_string(name), field, flag)]
    conversions = {"string": "*value", "int32": "Utils::StringUtils::ConvertToInt32(value->c_str())",
                   "int64": "Utils::StringUtils::ConvertToInt64(value->c_str())",
                   "bool": "Utils::StringUtils::ConvertToBool(value->c_str())"}
    if kind.tag in conversions:
        value = conversions[kind.tag]
    elif kind.tag == "enum":
        value = "%s(*value)" % name_to_value(kind.name)
    elif kind.tag == "timestamp":
        form = "ISO_8601" if where == "isoHeader" else "RFC822"
        message = "Failed to parse %s header as an %s timestamp: " % (member.key[0].lower() + member.key[1:], form)
        value = "Client::XmlModel::HeaderDate(*value, Utils::DateFormat::%s, %s, %s)" % (
            form, cpp_string("Strova::" + owner), cpp_string(message))
    else:
        raise SystemExit("no header reading for %s" % kind.tag)
    return ["if (const std::string* value = Client::XmlModel::Header(headers, %s)) {" % cpp_string(name),
            "    %s = %s;" % (field, value), "    %s = true;" % flag, "}"]


# ------------------------------------------------------------------------------------------- XML writing

def scalar_text(kind, value):
    if kind.tag == "string":
        return "Client::XmlModel::Escape(%s)" % value
    if kind.tag in ("int32", "int64"):
        return "std::to_string(%s)" % value
    if kind.tag == "double":
        return "std::to_string(%s)" % value
    if kind.tag == "bool":
        return '(%s ? "true" : "false")' % value
    if kind.tag == "timestamp":
        return "%s.ToGmtString(Utils::DateFormat::ISO_8601)" % value
    if kind.tag == "enum":
        return "Client::XmlModel::Escape(%s(%s))" % (value_to_name(kind.name), value)
    if kind.tag == "shape":
        return "%s.SerializeContent()" % value
    raise SystemExit("no XML writing for %s" % kind.tag)


def has_attributes(service, kind):
    return kind.tag == "shape" and any(m.xml_attribute for m in service.shapes[kind.name].members)


def element(service, kind, name, value):
    """An expression writing one value as the element `name`, with its shape's attributes when it has any."""
    if has_attributes(service, kind):
        return "Client::XmlModel::Element(%s, %s, %s.SerializeAttributes())" % (
            cpp_string(name), scalar_text(kind, value), value)
    return "Client::XmlModel::Element(%s, %s)" % (cpp_string(name), scalar_text(kind, value))


def element_writing(service, member):
    kind, field = member.kind, member.field
    where, argument = location(member)
    if kind.tag == "list":
        if where == "wrapped":
            wrapper, _, item = argument.rpartition("/")
            wrapper = wrapper or member.key
            return ["std::string items;",
                    "for (const auto& item : %s) items += %s;" % (field, element(service, kind.element, item, "item")),
                    "xml += Client::XmlModel::Element(%s, items);" % cpp_string(wrapper)]
        item = argument if where == "flat" else member.key
        return ["for (const auto& item : %s) xml += %s;" % (field, element(service, kind.element, item, "item"))]
    name = argument if where == "element" and argument else member.key
    return ["xml += %s;" % element(service, kind, name, field)]


def attributes_writing(service, shape):
    """The statements of SerializeAttributes: the declarations of the namespaces its attributes use, then
    each set attribute."""
    members = [m for m in shape.members if m.xml_attribute]
    prefixes = sorted({m.xml_attribute.rpartition(":")[0] for m in members} - {""})
    lines = ["std::string attributes;"]
    lines += ["attributes += Client::XmlModel::Attribute(%s, %s);"
              % (cpp_string("xmlns:" + prefix), cpp_string(service.xml_namespaces[prefix])) for prefix in prefixes]
    for member in members:
        value = member.field
        if member.kind.tag == "enum":
            value = "%s(%s)" % (value_to_name(member.kind.name), value)
        elif member.kind.tag != "string":
            raise SystemExit("no XML attribute writing for %s" % member.kind.tag)
        lines.append("if (%sHasBeenSet) attributes += Client::XmlModel::Attribute(%s, %s);"
                     % (member.field, cpp_string(member.xml_attribute), value))
    return lines + ["return attributes;"]


# ------------------------------------------------------------------------------------------- the model

def emit_shapes(service, written):
    ns = model_namespace(service)
    order = service.shape_order()
    header = [GENERATED % service.source, "#pragma once", "", '#include "%s"' % header_path(service, "enums"),
              '#include "sdk/core/utils/date/date_time.h"', "", "#include <cstdint>", "#include <map>",
              "#include <string>", "#include <vector>", "", "namespace Zuro::Utils::Xml {", "class XmlNode;",
              "}  // namespace Zuro::Utils::Xml", "", "namespace %s {" % ns, ""]
    header += ["class %s;" % name for name in order] + [""]
    source = [GENERATED % service.source, '#include "%s"' % header_path(service, "shapes"), "",
              '#include "sdk/core/client/xml_model.h"', '#include "sdk/core/utils/string/string_utils.h"',
              '#include "sdk/core/utils/xml/xml_serializer.h"', "", "namespace %s {" % ns, ""]
    for name in order:
        shape = service.shapes[name]
        header += ["class %s {" % name, "public:", "    %s() = default;" % name,
                   "    explicit %s(const Utils::Xml::XmlNode& node);" % name,
                   "    // Fills the members whose elements the node holds; a null node changes nothing.",
                   "    %s& operator=(const Utils::Xml::XmlNode& node);" % name]
        if name in written:
            header += ["    // The set members as the elements of a request body.",
                       "    std::string SerializeContent() const;"]
            if any(m.xml_attribute for m in shape.members):
                header += ["    // The namespace declarations and set attributes of the shape's own element.",
                           "    std::string SerializeAttributes() const;"]
        for member in shape.members:
            header += [""] + cpp_model.accessors(name, member)
        header += ["", "private:"] + cpp_model.member_fields(shape.members) + cpp_model.member_flags(shape.members)
        header += ["};", ""]
        source += ["%s::%s(const Utils::Xml::XmlNode& node) {" % (name, name), "    *this = node;", "}", "",
                   "%s& %s::operator=(const Utils::Xml::XmlNode& node) {" % (name, name),
                   "    if (node.IsNull()) return *this;"]
        for member in shape.members:
            reading = attribute_reading(member, "node") if member.xml_attribute else element_reading(member, "node")
            source += ["    " + line for line in reading]
        source += ["    return *this;", "}", ""]
        if name in written:
            source += ["std::string %s::SerializeContent() const {" % name, "    std::string xml;"]
            for member in (m for m in shape.members if not m.xml_attribute):
                lines = element_writing(service, member)
                if len(lines) == 1:
                    source.append("    if (%sHasBeenSet) %s" % (member.field, lines[0]))
                else:
                    source += ["    if (%sHasBeenSet) {" % member.field] + ["        " + l for l in lines] + ["    }"]
            source += ["    return xml;", "}", ""]
            if any(m.xml_attribute for m in shape.members):
                source += ["std::string %s::SerializeAttributes() const {" % name]
                source += ["    " + l for l in attributes_writing(service, shape)] + ["}", ""]
    header.append("}  // namespace %s" % ns)
    source.append("}  // namespace %s" % ns)
    return {header_path(service, "shapes"): join(header), source_path(service, "shapes"): join(source)}


def stream_results(service):
    return {o.result for o in service.operations if o.definition.get("streamResult")}


def emit_results(service):
    ns = model_namespace(service)
    streamed = stream_results(service)
    header = [GENERATED % service.source, "#pragma once", "", '#include "%s"' % header_path(service, "shapes"),
              '#include "sdk/core/http/http_types.h"', '#include "sdk/core/utils/stream/response_stream.h"',
              '#include "sdk/core/utils/xml/xml_serializer.h"', '#include "sdk/core/velarin_web_service_result.h"',
              "", "namespace %s {" % ns, ""]
    source = [GENERATED % service.source, '#include "%s"' % header_path(service, "results"), "",
              '#include "sdk/core/client/xml_model.h"', '#include "sdk/core/utils/string/string_utils.h"', "",
              "namespace %s {" % ns, ""]
    for name, result in service.results.items():
        stream = name in streamed
        reply = ("VelarinWebServiceResult<Utils::Stream::ResponseStream>&&" if stream
                 else "const VelarinWebServiceResult<Utils::Xml::XmlDocument>&")
        header += ["class %s {" % name, "public:", "    %s() = default;" % name,
                   "    explicit %s(%s result);" % (name, reply), "    %s& operator=(%s result);" % (name, reply)]
        if stream:
            header += ["    %s(%s&&) = default;" % (name, name), "    %s& operator=(%s&&) = default;" % (name, name)]
        members = [m for m in result.members if location(m)[0] != "body"]
        body = [m for m in result.members if location(m)[0] == "body"]
        for member in body:
            header += ["", "    Utils::Stream::ResponseStream& Get%s() { return %s; }" % (member.key, member.field),
                       "    std::iostream& Get%sStream() const { return %s.GetUnderlyingStream(); }"
                       % (member.key, member.field),
                       "    bool %sHasBeenSet() const { return %sHasBeenSet; }" % (member.key, member.field)]
        for member in members:
            header += [""] + cpp_model.accessors(name, member)
        header += ["", "    Http::HttpResponseCode GetHttpResponseCode() const { return m_httpResponseCode; }", "",
                   "private:"]
        header += ["    Utils::Stream::ResponseStream %s;" % m.field for m in body]
        header += cpp_model.member_fields(members) + [cpp_model.RESPONSE_CODE_FIELD]
        header += cpp_model.member_flags(body + members) + ["};", ""]

        source += ["%s::%s(%s result) {" % (name, name, reply),
                   "    *this = %s;" % ("std::move(result)" if stream else "result"), "}", "",
                   "%s& %s::operator=(%s result) {" % (name, name, reply),
                   "    m_httpResponseCode = result.GetResponseCode();"]
        for member in body:
            source += ["    %s = result.TakeOwnershipOfPayload();" % member.field,
                       "    %sHasBeenSet = true;" % member.field]
        elements = [m for m in members if location(m)[0] not in HEADER_LOCATIONS]
        headers = [m for m in members if location(m)[0] in HEADER_LOCATIONS]
        if elements:
            if stream:
                raise SystemExit("%s: a streamed result reads headers only" % name)
            source += ["    const Utils::Xml::XmlNode root = result.GetPayload().GetRootElement();",
                       "    if (!root.IsNull()) {"]
            for member in elements:
                if member.xml_attribute:
                    source += ["        " + line for line in attribute_reading(member, "root")]
                elif location(member)[0] in ("root", "rootText"):
                    value = "root" if location(member)[0] == "root" else scalar_from_node(member.kind, "root")
                    source += ["        %s = %s;" % (member.field, value), "        %sHasBeenSet = true;" % member.field]
                else:
                    source += ["        " + line for line in element_reading(member, "root")]
            source += ["    }"]
        if headers:
            source += ["    const Http::HeaderValueCollection& headers = result.GetHeaderValueCollection();"]
            for member in headers:
                source += ["    " + line for line in header_reading(member, name)]
        source += ["    return *this;", "}", ""]
    header.append("}  // namespace %s" % ns)
    source.append("}  // namespace %s" % ns)
    return {header_path(service, "results"): join(header), source_path(service, "results"): join(source)}


def emit_model(service):
    files = cpp_model.emit_enums(service)
    # Shapes sent as request bodies, and the shapes they hold, are written as well as read.
    payloads = [o.request for o in service.operations if writes_body(o)]
    written = set(service.reachable_shapes(payloads))
    files.update(emit_shapes(service, written))
    files.update(emit_results(service))
    return files


# ------------------------------------------------------------------------------------------- requests

def writes_body(operation):
    """Whether the request sends an XML body: one shape member as the body, or members as the body's elements."""
    return bool(operation.definition.get("bodyRoot")) or any(location(m)[0] == "payload"
                                                              for m in operation.request.members)


def body_writing(service, operation):
    """The statements of SerializePayload."""
    root = operation.definition.get("bodyRoot")
    if root:
        lines = ["std::string xml;"]
        for member in operation.request.members:
            if location(member)[0] != "element":
                continue
            written = element_writing(service, member)
            if len(written) == 1:
                lines.append("if (%sHasBeenSet) %s" % (member.field, written[0]))
            else:
                lines += ["if (%sHasBeenSet) {" % member.field] + ["    " + l for l in written] + ["}"]
        return lines + ["return Client::XmlModel::Element(%s, xml);" % cpp_string(root)]
    member = [m for m in operation.request.members if location(m)[0] == "payload"][0]
    return ["if (!%sHasBeenSet) return {};" % member.field,
            "return %s;" % element(service, member.kind, location(member)[1], member.field)]


def event_stream_members(service, operation):
    """The request's event-stream handler, and the decoder that its reply body is written into."""
    handler = operation.definition["eventStream"]["handler"]
    channel = "std::shared_ptr<Utils::Event::EventStreamChannel<%s>>" % handler
    return (["    // Each reply body is decoded into the handler as it arrives; copies of the request share both.",
             "    %s() { SetResponseStreamFactory(m_eventStream->MakeResponseStreamFactory(%s)); }"
             % (operation.request.name, cpp_string(service.name + "Client")),
             "    %s& GetEventStreamHandler() const { return m_eventStream->GetHandler(); }" % handler,
             "    void SetEventStreamHandler(const %s& handler) { m_eventStream->SetHandler(handler); }" % handler],
            ["    %s m_eventStream = std::make_shared<Utils::Event::EventStreamChannel<%s>>();" % (channel, handler)])


def header_value(member, value):
    kind, where = member.kind, location(member)[0]
    if where == "pathHeader":
        return "Client::EncodedPath(%s)" % value
    if kind.tag == "timestamp" and where == "isoHeader":
        return "%s.ToGmtString(Utils::DateFormat::ISO_8601)" % value
    if kind.tag == "string":
        return value
    if kind.tag in ("int32", "int64"):
        return "std::to_string(%s)" % value
    if kind.tag == "bool":
        return '%s ? "true" : "false"' % value
    if kind.tag == "timestamp":
        return "%s.ToGmtString(Utils::DateFormat::RFC822)" % value
    if kind.tag == "enum":
        return "%s(%s)" % (value_to_name(kind.name), value)
    raise SystemExit("no header writing for %s" % kind.tag)


def request_headers(operation):
    lines = []
    for member in operation.request.members:
        where, name = location(member)
        flag = member.field + "HasBeenSet"
        if where in ("header", "isoHeader", "pathHeader"):
            condition = flag
            if member.kind.tag == "enum":
                condition += " && %s != Model::%s::NOT_SET" % (member.field, member.kind.name)
            lines.append("if (%s) headers.emplace(%s, %s);"
                         % (condition, cpp_string(name), header_value(member, member.field)))
        elif where == "headers":
            lines.append("if (%s) {" % flag)
            lines.append("    for (const auto& [name, value] : %s) headers.emplace(%s + name, value);"
                         % (member.field, cpp_string(name)))
            lines.append("}")
    return lines


def request_query(operation):
    lines = []
    for member in operation.request.members:
        where, name = location(member)
        flag = member.field + "HasBeenSet"
        if where == "query":
            lines.append("if (%s) uri.AddQueryStringParameter(%s, %s);"
                         % (flag, cpp_string(name), header_value(member, member.field)))
        elif where == "extraQuery":
            lines.append("if (%s) Client::AddExtraQueryParameters(uri, %s);" % (flag, member.field))
    return lines


def request_context(operation):
    lines = ["Zuro::Endpoint::EndpointParameters parameters;"]
    for flag in operation.definition.get("contextFlags", []):
        lines.append("parameters.emplace_back(%s, true, Zuro::Endpoint::EndpointParameter::kOperationContext);"
                     % cpp_string(flag))
    also = operation.definition.get("contextMembers", [])
    for member in operation.request.members:
        where, name = location(member)
        if where == "context" or member.key in also:
            lines.append("if (%sHasBeenSet) parameters.emplace_back(%s, %s, "
                         "Zuro::Endpoint::EndpointParameter::kOperationContext);"
                         % (member.field, cpp_string(name if where == "context" else member.key), member.field))
    return lines + ["return parameters;"]


def enum_member(operation, key):
    wanted = operation.definition[key]["member"]
    for member in operation.request.members:
        if member.key == wanted and member.kind.tag == "enum":
            return member
    raise SystemExit("%s: %s names no enumeration member %s" % (operation.name, key, wanted))


def checksum_algorithm_member(operation):
    return enum_member(operation, "checksumAlgorithm")


def response_checksum_declarations(operation):
    member = enum_member(operation, "responseChecksums")
    names = ", ".join(cpp_string(name) for name in operation.definition["responseChecksums"]["algorithms"])
    # Offered only when asked for: with the list present, the interceptor checks every reply of a client that
    # validates whenever it can.
    return ["    // The reply body is checked against the service's checksum only when the caller asks for it.",
            "    bool ShouldValidateResponseChecksum() const override {",
            "        return %s == Model::%s::ENABLED;" % (member.field, member.kind.name), "    }",
            "    std::vector<std::string> GetResponseChecksumAlgorithmNames() const override {",
            "        if (!ShouldValidateResponseChecksum()) return {};",
            "        return {%s};" % names, "    }"]


def checksum_algorithm_declarations(operation):
    member = checksum_algorithm_member(operation)
    default = operation.definition["checksumAlgorithm"]["default"]
    return ["    // The checksum interceptor checksums the body with the caller's algorithm, else with %s." % default,
            "    std::string GetChecksumAlgorithmName() const override;",
            "    bool IsChecksumAlgorithmSet() const override {",
            "        return %sHasBeenSet && %s != Model::%s::NOT_SET;" % (member.field, member.field, member.kind.name),
            "    }"]


def checksum_algorithm_definition(operation):
    member = checksum_algorithm_member(operation)
    return ["std::string %s::GetChecksumAlgorithmName() const {" % operation.request.name,
            "    if (!IsChecksumAlgorithmSet()) return %s;" % cpp_string(operation.definition["checksumAlgorithm"]["default"]),
            "    return %s(%s);" % (value_to_name(member.kind.name), member.field), "}", ""]


def request_class(service, operation):
    request = operation.request
    name = request.name
    definition = operation.definition
    base = "%sRequest" % service.name
    lines = ["class %s : public %s {" % (name, base), "public:",
             "    const char* GetServiceRequestName() const override { return %s; }" % cpp_string(operation.name),
             "    Http::HeaderValueCollection GetRequestSpecificHeaders() const override;",
             "    void AddQueryStringParameters(Http::URI& uri) const override;",
             "    Zuro::Endpoint::EndpointParameters GetEndpointContextParameters() const override;"]
    if writes_body(operation):
        lines.append("    std::string SerializePayload() const override;")
    if definition.get("eventStream"):
        lines += event_stream_members(service, operation)[0]
    if definition.get("streamingBody"):
        lines += ["    // The object's bytes; the stream is shared with copies of the request.",
                  "    std::shared_ptr<std::iostream> GetBody() const override { return m_body; }",
                  "    void SetBody(const std::shared_ptr<std::iostream>& body) { m_body = body; }",
                  "    bool IsStreaming() const override { return true; }",
                  "    // The caller's bytes go out under the request's own content type (none unless set), without the",
                  "    // XML content type and API version of the service's other requests.",
                  "    Http::HeaderValueCollection GetHeaders() const override { return GetRequestSpecificHeaders(); }"]
    if definition.get("checksumAlgorithm"):
        lines += checksum_algorithm_declarations(operation)
    if definition.get("responseChecksums"):
        lines += response_checksum_declarations(operation)
    if definition.get("embeddedErrors"):
        lines += ["    bool HasEmbeddedErrors(std::iostream& body, const Http::HeaderValueCollection& headers) const "
                  "override {", "        (void)headers;", "        return Client::HoldsErrorDocument(body);",
                  "    }"]
    for member in request.members:
        lines += [""] + cpp_model.accessors(name, member)
    lines += ["", "private:"] + cpp_model.member_fields(request.members) + cpp_model.member_flags(request.members)
    if definition.get("streamingBody"):
        lines.append("    std::shared_ptr<std::iostream> m_body;")
    if definition.get("eventStream"):
        lines += event_stream_members(service, operation)[1]
    lines += ["};", ""]
    return lines


def emit_requests(service):
    ns = model_namespace(service)
    info = service.info
    base = service.name + "Request"
    header = [GENERATED % service.source, "#pragma once", "", '#include "%s"' % header_path(service, "shapes"),
              '#include "sdk/core/client/xml_request.h"', '#include "sdk/core/endpoint/endpoint_parameter.h"',
              '#include "sdk/core/http/http_types.h"', '#include "sdk/core/velarin_serializable_web_service_request.h"']
    event_streams = [o for o in service.operations if o.definition.get("eventStream")]
    header += sorted({'#include "%s"' % o.definition["eventStream"]["header"] for o in event_streams} |
                     ({'#include "sdk/core/utils/event/event_stream_channel.h"'} if event_streams else set()))
    vectors = ["#include <vector>"] if any(o.definition.get("responseChecksums") for o in service.operations) else []
    header += ["", "#include <iosfwd>",
              "#include <memory>", "#include <string>", "#include <utility>"] + vectors + [
              "", "namespace Zuro::Http {", "class URI;",
              "}  // namespace Zuro::Http", "", "namespace %s {" % service.namespace, "",
              "// Every request of the service: the operation's own headers, then \"content-type\" unless they hold",
              "// one, then the API version.",
              "class %s : public VelarinSerializableWebServiceRequest {" % base, "public:",
              "    Http::HeaderValueCollection GetHeaders() const override;",
              "    virtual Http::HeaderValueCollection GetRequestSpecificHeaders() const { return {}; }",
              "    std::string SerializePayload() const override { return {}; }", "",
              "    // The parameters of the call being made (the bucket it signs for), which the client attaches to a",
              "    // request it otherwise only reads; they stand before any the caller set.",
              "    void SetCallParameters(std::shared_ptr<Http::ServiceSpecificParameters> parameters) const {",
              "        m_callParameters = std::move(parameters);", "    }",
              "    const std::shared_ptr<Http::ServiceSpecificParameters>& GetServiceSpecificParameters() const override {",
              "        return m_callParameters ? m_callParameters",
              "                                : VelarinSerializableWebServiceRequest::GetServiceSpecificParameters();",
              "    }", "", "private:",
              "    mutable std::shared_ptr<Http::ServiceSpecificParameters> m_callParameters;", "};", "",
              "}  // namespace %s" % service.namespace, "", "namespace %s {" % ns, ""]
    source = [GENERATED % service.source, '#include "%s"' % header_path(service, "requests"), "",
              '#include "sdk/core/client/xml_model.h"', '#include "sdk/core/http/uri.h"', "", "namespace %s {" % service.namespace, "",
              "Http::HeaderValueCollection %s::GetHeaders() const {" % base,
              "    Http::HeaderValueCollection headers = GetRequestSpecificHeaders();",
              "    headers.emplace(\"content-type\", \"application/xml\");",
              "    headers.emplace(\"x-vlr-api-version\", %s);" % cpp_string(info["apiVersion"]),
              "    return headers;", "}", "", "}  // namespace %s" % service.namespace, "", "namespace %s {" % ns, ""]
    for operation in service.operations:
        name = operation.request.name
        header += request_class(service, operation)
        headers = request_headers(operation)
        source += ["Http::HeaderValueCollection %s::GetRequestSpecificHeaders() const {" % name]
        if headers:
            source += ["    Http::HeaderValueCollection headers;"] + ["    " + l for l in headers]
            source += ["    return headers;"]
        else:
            source += ["    return {};"]
        source += ["}", ""]
        query = request_query(operation)
        source += ["void %s::AddQueryStringParameters(Http::URI& uri) const {" % name]
        source += ["    " + l for l in query] if query else ["    (void)uri;"]
        source += ["}", "", "Zuro::Endpoint::EndpointParameters %s::GetEndpointContextParameters() const {" % name]
        source += ["    " + l for l in request_context(operation)] + ["}", ""]
        if operation.definition.get("checksumAlgorithm"):
            source += checksum_algorithm_definition(operation)
        if writes_body(operation):
            source += ["std::string %s::SerializePayload() const {" % name]
            source += ["    " + l for l in body_writing(service, operation)] + ["}", ""]
    header.append("}  // namespace %s" % ns)
    source.append("}  // namespace %s" % ns)
    return {header_path(service, "requests"): join(header), source_path(service, "requests"): join(source)}


# ------------------------------------------------------------------------------------------- errors

def emit_errors(service):
    name = service.name
    header = [GENERATED % service.source, "#pragma once", "", '#include "sdk/core/client/core_errors.h"',
              '#include "sdk/core/client/zuro_error.h"', "", "namespace %s {" % service.namespace, "",
              "using %sError = Client::ZUROError<Client::CoreErrors>;" % name, "",
              "// The service's own error types, after the core's.", "enum class %sErrors : int32_t {" % name]
    header += ["    %s = %d," % (cpp_model.enumerator(snake(error)), code) for error, code, _ in service.info["errors"]]
    header += ["};", "", "namespace %sErrorMapper {" % name,
               "// The service's error type and retryable kind of an error name (exact); unknown names give the",
               "// core's unknown-error type.",
               "Client::ZUROError<Client::CoreErrors> GetErrorForName(const char* errorName);",
               "}  // namespace %sErrorMapper" % name, "", "}  // namespace %s" % service.namespace]
    rows = "\n".join("    {%s, %d, %d}," % (cpp_string(n), c, k) for n, c, k in service.info["errors"])
    source = [GENERATED % service.source, '#include "%s"' % header_path(service, "errors"), "",
              '#include "sdk/core/client/service_error_table.h"', "", "namespace %s {" % service.namespace,
              "namespace {", "", "constexpr Client::ServiceErrorEntry kErrors[] = {", rows, "};", "",
              "}  // namespace", "",
              "Client::ZUROError<Client::CoreErrors> %sErrorMapper::GetErrorForName(const char* errorName) {" % name,
              "    return Client::FindServiceError(kErrors, errorName);", "}", "",
              "}  // namespace %s" % service.namespace]
    return {header_path(service, "errors"): join(header), source_path(service, "errors"): join(source)}


def snake(name):
    out = ""
    for i, c in enumerate(name):
        if c.isupper() and i and (not name[i - 1].isupper() or (i + 1 < len(name) and name[i + 1].islower())):
            out += "_"
        out += c.upper()
    return out


# ------------------------------------------------------------------------------------------- client

def operation_path(operation):
    path = operation.definition.get("path")
    marker = operation.definition.get("marker")
    key = "&request.GetKey()" if path == "key" else "nullptr"
    fixed = cpp_string(path) if path and path != "key" else "nullptr"
    return "{%s, %s, %s}" % (key, fixed, cpp_string(marker) if marker else "nullptr")


def result_type(operation):
    """The C++ type of an operation's result, named so that it reads the same inside the model namespace."""
    return "Zuro::NoResult" if operation.result == NO_RESULT else "Model::" + operation.result


def required_check(operation):
    fields = ", ".join('{"%s", request.%sHasBeenSet()}' % (f, f) for f in operation.definition.get("required", []))
    return 'Client::RequireFields("%s", {%s})' % (operation.name, fields)


def async_declarations(client, operation):
    name, request, outcome = operation.name, "Model::%s" % operation.request.name, "Model::%sOutcome" % operation.name
    return ["    // The call on the client's executor, with a copy of the request; the Callable and Async names are",
            "    // the same forms.",
            "    using %sHandler = std::function<void(const %s*, const %s&, %s," % (name, client, request, outcome),
            "                                         const std::shared_ptr<const CallerContext>&)>;",
            "    std::future<%s> %sQueued(const %s& request) const;" % (outcome, name, request),
            "    std::future<%s> %sCallable(const %s& request) const;" % (outcome, name, request),
            "    void %sWithHandler(const %s& request, const %sHandler& handler," % (name, request, name),
            "        const std::shared_ptr<const CallerContext>& context = nullptr) const;",
            "    void %sAsync(const %s& request, const %sHandler& handler," % (name, request, name),
            "        const std::shared_ptr<const CallerContext>& context = nullptr) const;"]


def async_definitions(client, operation):
    name, request, outcome = operation.name, "Model::%s" % operation.request.name, "Model::%sOutcome" % operation.name
    return ["std::future<%s> %s::%sQueued(const %s& request) const {" % (outcome, client, name, request),
            "    return SubmitQueued<%s>([this, request] { return %s(request); });" % (outcome, name), "}", "",
            "std::future<%s> %s::%sCallable(const %s& request) const {" % (outcome, client, name, request),
            "    return %sQueued(request);" % name, "}", "",
            "void %s::%sAsync(const %s& request, const %sHandler& handler," % (client, name, request, name),
            "    %sconst std::shared_ptr<const CallerContext>& context) const {" % (" " * len(client)),
            "    %sWithHandler(request, handler, context);" % name, "}", "",
            "void %s::%sWithHandler(const %s& request, const %sHandler& handler," % (client, name, request, name),
            "    %sconst std::shared_ptr<const CallerContext>& context) const {" % (" " * len(client)),
            "    SubmitWithHandler<%s>([this, request] { return %s(request); }," % (outcome, name),
            "                          [this, request, handler, context](%s outcome) {" % outcome,
            "                              handler(this, request, std::move(outcome), context);",
            "                          });", "}", ""]


def emit_client(service):
    info = service.info
    ns, model = service.namespace, model_namespace(service)
    base = info["clientBase"]
    client = service.name + "Client"
    outcomes = [GENERATED % service.source, "#pragma once", "", '#include "%s"' % header_path(service, "errors"),
                '#include "sdk/core/no_result.h"', '#include "sdk/core/utils/outcome/outcome.h"', "", "namespace %s {" % model, ""]
    outcomes += ["class %s;" % o.request.name for o in service.operations]
    outcomes += ["class %s;" % name for name in service.results] + [""]
    outcomes += ["using %sOutcome = Utils::Outcome<%s, %sError>;" % (o.name, result_type(o), service.name)
                 for o in service.operations]
    outcomes += ["", "}  // namespace %s" % model]

    header = [GENERATED % service.source, "#pragma once", "", '#include "%s"' % base["header"],
              '#include "%s"' % header_path(service, "outcomes"), "", "namespace %s {" % ns, "",
              "// The client of the service: one synchronous method per operation, each returning the operation's",
              "// result or the error that ended the call, never raising it. Any number of threads may call it at",
              "// once.", "class %s : public %s {" % (client, base["class"]), "public:",
              "    using %s::%s;" % (base["class"], base["class"]), ""]
    for operation in service.operations:
        declaration = "Model::%sOutcome %s(const Model::%s& request) const" % (
            operation.name, operation.name, operation.request.name)
        header.append("    %s%s;" % ("" if operation.definition.get("baseOperation") else "virtual ",
                                     declaration + (" override" if operation.definition.get("baseOperation") else "")))
        if operation.definition.get("asyncForms"):
            header += async_declarations(client, operation)
    header += ["};", "", "}  // namespace %s" % ns]

    source = [GENERATED % service.source, '#include "%s"' % header_path(service, "client"), "",
              '#include "%s"' % header_path(service, "requests"), '#include "%s"' % header_path(service, "results"),
              '#include "sdk/core/client/service_operation.h"', '#include "sdk/core/utils/stream/response_stream.h"', "", "namespace %s {" % ns, ""]
    for operation in service.operations:
        name, definition = operation.name, operation.definition
        method = "Http::HttpMethod::" + METHODS[definition["method"]]
        bucket = "request.GetBucket()" if any(m.key == "Bucket" for m in operation.request.members) else "{}"
        source.append("Model::%sOutcome %s::%s(const Model::%s& request) const {"
                      % (name, client, name, operation.request.name))
        if definition.get("eventStream"):
            source += ["    XmlOutcome outcome = InvokeEventStreamOperation(",
                       "        request, %s, %s, %s," % (operation_path(operation), bucket, method),
                       "        [&] { return %s; });" % required_check(operation),
                       "    if (!outcome.IsSuccess()) return Model::%sOutcome(outcome.GetError());" % name,
                       "    return Model::%sOutcome(%s(outcome.GetResult()));" % (name, result_type(operation)), "}", ""]
            continue
        if definition.get("streamResult"):
            source += ["    StreamOutcome outcome = InvokeStreamOperation(",
                       "        request, %s, %s, %s," % (operation_path(operation), bucket, method),
                       "        [&] { return %s; });" % required_check(operation),
                       "    if (!outcome.IsSuccess()) return Model::%sOutcome(outcome.GetError());" % name,
                       "    return Model::%sOutcome(Model::%s(outcome.GetResultWithOwnership()));"
                       % (name, operation.result), "}", ""]
            continue
        if definition.get("required"):
            source += ["    if (auto missing = %s) return Model::%sOutcome(std::move(*missing));"
                       % (required_check(operation), name)]
        source += ["    return Client::ToOperationOutcome<%s>(" % result_type(operation),
                   "        InvokeOperation(request, %s, %s, %s));" % (operation_path(operation), bucket, method),
                   "}", ""]
    for operation in service.operations:
        if operation.definition.get("asyncForms"):
            source += async_definitions(client, operation)
    source.append("}  // namespace %s" % ns)
    return {header_path(service, "outcomes"): join(outcomes), header_path(service, "client"): join(header),
            source_path(service, "client"): join(source)}


def emit(service):
    files = {}
    files.update(emit_requests(service))
    files.update(emit_errors(service))
    files.update(json11.emit_endpoint_rules(service))
    files.update(emit_client(service))
    return files
