"""The printer of a service model, for tests: every member a shape or result holds, written as JSON with the
kind its C++ type has ({"int32": 5}, {"enum": {"TableType": "TABLE"}}, {"shape": {...}}, {"list": [...]}),
read through the model's public accessors only. Every member of a shape is shown, an unset one as such, and
each shape names its class, so that a test sees the members no document sends.

A test reads a document written by hand through a generated reader and compares the printout with what the
document holds, so that a key the reader does not look for, or a value read as another kind, shows up. The
printer is test code: it goes to the service's testing/ folder, which only the test programs build.
"""

from cpp_model import GENERATED, cpp_string, model_namespace, value_to_name
from model import NO_RESULT

# The reply type each protocol's results are read from.
REPLY_PAYLOADS = {"json1.1": "Utils::Json::JsonValue", "rest-json": "Utils::Json::JsonValue",
                  "rest-xml": "Utils::Xml::XmlDocument", "query": "Utils::Xml::XmlDocument"}


def printer_path(service, extension):
    return "%s/testing/%s_model_printer.%s" % (service.output, service.prefix, extension)


def member_lines(holder):
    return ["    out.WithObject(%s, value.%sHasBeenSet() ? PrintValue(value.Get%s()) : PrintUnset());"
            % (cpp_string(member.wire_key), member.key, member.key) for member in holder.members]


def emit(service):
    ns = model_namespace(service)
    payload = REPLY_PAYLOADS[service.protocol]
    prefix = service.prefix
    header = [GENERATED % service.source, "#pragma once", "",
              '#include "%s/%s_results.h"' % (service.output, prefix), '#include "sdk/clients/testing/model_printing.h"', "",
              "namespace %s::Testing {" % ns, "",
              "// The operations whose results the model reads, each with its result printed after reading a reply.",
              "const std::vector<Zuro::Testing::ResultPrinter<%s>>& ResultPrinters();" % payload, "",
              "}  // namespace %s::Testing" % ns]
    shapes = [shape for shape in service.shapes.values() if shape.same_as is None]
    readers = [op for op in service.operations if op.result != NO_RESULT]
    # Results read by hand, and those whose reply body is handed over as a stream, have no reader to check.
    streamed = {op.result for op in service.operations if op.definition.get("streamResult")}
    printed = {name: result for name, result in service.results.items()
               if result.same_as is None and not result.definition.get("handWritten") and name not in streamed}
    source = [GENERATED % service.source, '#include "%s"' % printer_path(service, "h"), "",
              "namespace %s {" % ns, "", "using Zuro::Testing::EnumerationKey;", "using Zuro::Testing::PrintEnumeration;", "using Zuro::Testing::PrintValue;",
              "using Zuro::Testing::PrintShape;", "using Zuro::Testing::PrintUnset;", ""]
    # Every printer is declared before any is defined: shapes hold each other in any order.
    for enum, names in service.enums.items():
        source += ["Utils::Json::JsonValue PrintValue(%s value) {" % enum,
                   "    return PrintEnumeration(static_cast<int32_t>(value), %d, %s(value), %s);"
                   % (len(names), value_to_name(enum), cpp_string(enum)), "}",
                   "std::string KeyText(%s value) {" % enum,
                   "    return EnumerationKey(static_cast<int32_t>(value), %d, %s(value), %s);"
                   % (len(names), value_to_name(enum), cpp_string(enum)), "}"]
    source += [""] + ["Utils::Json::JsonValue PrintValue(const %s& value);" % shape.name for shape in shapes] + [""]
    for shape in shapes:
        source += ["Utils::Json::JsonValue PrintValue(const %s& value) {" % shape.name,
                   "    Utils::Json::JsonValue out;"] + member_lines(shape) + [
                   "    return PrintShape(%s, std::move(out));" % cpp_string(shape.name), "}", ""]
    source += ["namespace {", ""]
    for name, result in printed.items():
        source += ["Utils::Json::JsonValue Print%s(const VelarinWebServiceResult<%s>& reply) {" % (name, payload),
                   "    const %s value(reply);" % name]
        if result.payload_shape:
            source += ["    return PrintValue(static_cast<const %s&>(value));" % result.payload_shape, "}", ""]
            continue
        source += ["    Utils::Json::JsonValue out;"] + member_lines(result) + [
            "    return PrintShape(%s, std::move(out));" % cpp_string(name), "}", ""]
    source += ["}  // namespace", "", "namespace Testing {", "",
               "const std::vector<Zuro::Testing::ResultPrinter<%s>>& ResultPrinters() {" % payload,
               "    static const std::vector<Zuro::Testing::ResultPrinter<%s>> printers = {" % payload]
    for op in readers:
        result = service.results[op.result]
        name = result.same_as or op.result
        if name in printed:
            source.append("        {%s, %s, &Print%s}," % (cpp_string(op.name), cpp_string(op.result), name))
    source += ["    };", "    return printers;", "}", "", "}  // namespace Testing", "}  // namespace %s" % ns]
    return {printer_path(service, "h"): "\n".join(header) + "\n",
            printer_path(service, "cpp"): "\n".join(source) + "\n"}
