/*
 * Turns hand-annotated JSON fixtures into service replies and checks that the SDK's result classes
 * read every member of them. One annotated tree is walked several ways: Wire gives the JSON body,
 * QueryXml the XML body, and Expected a printout in which each value is wrapped in its kind.
 * ReadFilledFixture builds the replies, and the ExpectEvery functions start the SDK, pass the
 * replies with a send callback to CheckFilledReplies, and report each returned fault as a test
 * failure. Compare lists where a printout departs from the expected one, while CoverMembers
 * records which printed members some reply has sent. The walkers must agree on how a kind is
 * spelled, so a new kind needs a place in each of them.
 */
#include "sdk/clients/testing/filled_documents.h"

#include "sdk/core/utils/xml/xml_serializer.h"
#include "sdk/core/zuro_init.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace Zuro::Testing {
namespace {

using Utils::Json::JsonView;

// Thrown while a fixture is walked and caught where the walk was started, which turns it into a
// test failure, so a badly written fixture does not end the test program.
struct BadFixture : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// "Key:kind@header" -> key, kind, sent.
struct AnnotatedKey {
    // Empty when the key carries no kind; the walkers then infer one from the JSON value.
    std::string key;
    std::string kind;
    // False for a member that travels in a header: it is left out of the JSON and XML bodies but
    // still expected in the result.
    bool sent = true;
};

// The header mark is cut off first so that it cannot end up in the kind. "Count:int32@header"
// gives key "Count", kind "int32", sent false; plain "Name" gives key "Name", an empty kind, sent
// true.
AnnotatedKey SplitKey(const std::string& text) {
    AnnotatedKey out;
    std::string rest = text;
    // Another '@' in the text is left alone; only one followed by "header" is a mark.
    if (const auto at = rest.rfind('@'); at != std::string::npos && rest.compare(at, 7, "@header") == 0) {
        out.sent = false;
        rest.erase(at);
    }
    // The first colon splits, so a member name cannot itself contain one.
    const auto colon = rest.find(':');
    out.key = rest.substr(0, colon);
    if (colon != std::string::npos) out.kind = rest.substr(colon + 1);
    return out;
}

// The element kind of "list<k>" or "map<k>", empty when the elements are to be inferred.
bool Container(const std::string& kind, const char* tag, std::string& element) {
    // With tag "list", "list<map<int32>>" yields the element "map<int32>": only the outer pair of
    // brackets is taken off, and the recursion of the callers handles the rest. The bare tag
    // leaves the element empty, which lets each element have its own kind inferred.
    const std::string open = std::string(tag) + "<";
    if (kind == tag) {
        element.clear();
        return true;
    }
    if (kind.rfind(open, 0) == 0 && kind.back() == '>') {
        element = kind.substr(open.size(), kind.size() - open.size() - 1);
        return true;
    }
    return false;
}

// Whether `kind` is a map: "map" or "map<element>", or a map keyed by an enumeration, "emap<Table>" or
// "emap<Table,element>", whose keys are names of that table (one written "unlisted:TEXT" is a text the fixture
// knows the table does not list).
bool MapKind(const std::string& kind, std::string& element, std::string& keyTable) {
    keyTable.clear();
    if (Container(kind, "map", element)) return true;
    // A bare "emap" is refused here because its table would be unknown; Expected then reports it
    // as an unknown kind.
    if (!Container(kind, "emap", element) || element.empty()) return false;
    // Splitting at the first comma keeps nested kinds whole: "emap<A,emap<B,string>>" gives table
    // "A" and element "emap<B,string>". Without a comma the element stays empty and is inferred.
    const auto comma = element.find(',');
    keyTable = element.substr(0, comma);
    element = comma == std::string::npos ? std::string() : element.substr(comma + 1);
    return true;
}

// ExpectedKey keeps this prefix and WireKey removes it. With table "Color", the fixture key
// "unlisted:TEAL" is sent as "TEAL" and expected in the printout as "Color:unlisted:TEAL".
constexpr std::string_view kUnlistedKey = "unlisted:";

// A map key as the printer shows it: an enumeration's key with the table it was read by.
std::string ExpectedKey(const std::string& name, const std::string& keyTable) {
    return keyTable.empty() ? name : keyTable + ":" + name;
}

// A map key as the service sends it.
std::string WireKey(const std::string& name, const std::string& keyTable) {
    // The prefix is special only under a table; in a plain map a key that begins with it is sent
    // unchanged.
    return !keyTable.empty() && name.rfind(kUnlistedKey, 0) == 0 ? name.substr(kUnlistedKey.size()) : name;
}

// Infers only what the JSON type settles. A number could be an int32, int64, double or timestamp,
// so guessing would hide a member read with the wrong type. An object is taken for a shape, so
// maps and documents have to be marked.
std::string InferredKind(const JsonView& value, const std::string& where) {
    if (value.IsString()) return "string";
    if (value.IsBool()) return "bool";
    if (value.IsObject()) return "shape";
    if (value.IsListType()) return "list";
    throw BadFixture(where + ": a number or null needs its kind after the key");
}

// Whether `kind` is an enumeration, "enum<Table>", with the table it names; a bare "enum" fails the fixture.
bool Enumeration(const std::string& kind, std::string& table, const std::string& where) {
    // Refused here with its own message, since a bare "enum" would otherwise fall through to the
    // other kinds. The walkers call this function before trying those.
    if (kind == "enum") throw BadFixture(where + ": an enumeration names its table: enum<Table>");
    const std::string open = "enum<";
    if (kind.rfind(open, 0) != 0 || kind.back() != '>') return false;
    table = kind.substr(open.size(), kind.size() - open.size() - 1);
    return true;
}

JsonValue Expected(const std::string& givenKind, const JsonView& value, const std::string& where);

// Header members are kept here, unlike in WireMembers, because the result has to show them
// wherever they came from. "$headers" and "$body" describe the reply itself and are no members.
JsonValue ExpectedMembers(const JsonView& object, const std::string& where) {
    JsonValue members;
    for (const auto& [text, member] : object.GetAllObjects()) {
        if (text == "$headers" || text == "$body") continue;
        const AnnotatedKey key = SplitKey(text);
        members.WithObject(key.key, Expected(key.kind, member, where + "." + key.key));
    }
    return members;
}

// Returns an object with a single member, named after the kind and holding the value. The
// annotated {"Count:int32": 3} as a shape becomes {"shape":{"Count":{"int32":3}}}, so a member
// read as the wrong type differs in its kind even where the value looks the same.
JsonValue Expected(const std::string& givenKind, const JsonView& value, const std::string& where) {
    const std::string kind = givenKind.empty() ? InferredKind(value, where) : givenKind;
    JsonValue out;
    std::string element;
    if (std::string table; Enumeration(kind, table, where)) {
        // The enumeration is named with its text: a member read with another enumeration's table shows it
        // even when both tables list the text.
        JsonValue named;
        // The object form marks a text that the table does not list. It must hold "unlisted" and
        // nothing else, so that a shape given an enumeration's kind by mistake is caught.
        if (value.IsObject()) {
            if (value.GetAllObjects().size() != 1 || !value.ValueExists("unlisted") || !value.GetObject("unlisted").IsString()) {
                throw BadFixture(where + ": an enumeration's text is written as a JSON string, or {\"unlisted\": text}");
            }
            named.WithString(table, value.GetString("unlisted"));
            out.WithObject("unlisted", std::move(named));
        } else if (value.IsString()) {
            named.WithString(table, value.AsString());
            out.WithObject("enum", std::move(named));
        } else {
            throw BadFixture(where + ": an enumeration's text is written as a JSON string, or {\"unlisted\": text}");
        }
    } else if (kind == "string" || kind == "blob") {
        if (!value.IsString()) throw BadFixture(where + ": a " + kind + " is written as a JSON string");
        out.WithString(kind, value.AsString());
    } else if (kind == "int32") {
        out.WithInteger("int32", value.AsInteger());
    } else if (kind == "int64") {
        out.WithInt64("int64", value.AsInt64());
    } else if (kind == "double") {
        out.WithDouble("double", value.AsDouble());
    } else if (kind == "bool") {
        out.WithBool("bool", value.AsBool());
    } else if (kind == "timestamp") {
        if (value.IsListType()) {
            // The pair serves both sides: Wire and QueryXml send the first element, and the second
            // is the time the result must show.
            const auto pair = value.AsArray();
            if (pair.GetLength() != 2) throw BadFixture(where + ": a time as text is [text, milliseconds]");
            out.WithInt64("timestamp", pair[1].AsInt64());
        } else {
            // A time in epoch seconds stands for its whole milliseconds cut toward zero, never rounded.
            out.WithInt64("timestamp", static_cast<int64_t>(std::trunc(value.AsDouble() * 1000.0)));
        }
    } else if (kind == "document") {
        // A document is taken over as it stands: colons in its keys are not read as kinds, and
        // Wire sends it just as untouched.
        out.WithObject("document", value.Materialize());
    } else if (kind == "shape") {
        if (!value.IsObject()) throw BadFixture(where + ": a shape is written as a JSON object");
        out.WithObject("shape", ExpectedMembers(value, where));
    } else if (Container(kind, "list", element)) {
        if (!value.IsListType()) throw BadFixture(where + ": a list is written as a JSON array");
        const auto elements = value.AsArray();
        Utils::Array<JsonValue> array(elements.GetLength());
        for (std::size_t i = 0; i < elements.GetLength(); ++i) {
            // The index goes into the path, so a fault deep in a fixture is reported as, say,
            // "GetThing.Items[2].Name".
            array[i] = Expected(element, elements[i], where + "[" + std::to_string(i) + "]");
        }
        out.WithArray("list", std::move(array));
    } else if (std::string keyTable; MapKind(kind, element, keyTable)) {
        if (!value.IsObject()) throw BadFixture(where + ": a map is written as a JSON object");
        JsonValue entries;
        for (const auto& [name, entry] : value.GetAllObjects()) {
            entries.WithObject(ExpectedKey(name, keyTable), Expected(element, entry, where + "{" + name + "}"));
        }
        out.WithObject("map", std::move(entries));
    } else {
        throw BadFixture(where + ": unknown kind " + kind);
    }
    return out;
}

// The document as the service would send it: kinds taken off the keys, times as their wire value.
std::string Wire(const std::string& givenKind, const JsonView& value, const std::string& where);

// Writes the text by hand because member values come back from Wire as finished JSON text, not as
// values to insert.
std::string WireMembers(const JsonView& object, const std::string& where) {
    std::string text = "{";
    for (const auto& [name, member] : object.GetAllObjects()) {
        const AnnotatedKey key = SplitKey(name);
        if (name == "$headers" || name == "$body" || !key.sent) continue;
        // The test is on the length, not on a position, because skipped members must not leave a
        // comma behind; a length of 1 means only the brace is there.
        if (text.size() > 1) text += ",";
        JsonValue quoted;
        quoted.WithString("k", key.key);
        const std::string k = quoted.View().WriteCompact();  // {"k":"<key>"}
        // The serializer does the quoting and escaping of the key. From {"k":"Name"}, 12
        // characters long, the 6 characters from position 5 are "Name" with its quotes: five
        // characters of lead-in and the closing brace are dropped.
        text += k.substr(5, k.size() - 6) + ":" + Wire(key.kind, member, where + "." + key.key);
    }
    return text + "}";
}

// Does little checking of its own: ReadFilledFixture runs Expected on the same reply afterwards,
// and that is where a value that does not fit its kind is refused.
std::string Wire(const std::string& givenKind, const JsonView& value, const std::string& where) {
    const std::string kind = givenKind.empty() ? InferredKind(value, where) : givenKind;
    std::string element;
    // The first element goes out as written, so a quoted time stays a string. A time given as a
    // plain number falls through to the last line and is sent as that number.
    if (kind == "timestamp" && value.IsListType()) return value.AsArray()[0].WriteCompact(false);
    if (std::string table; Enumeration(kind, table, where) && value.IsObject()) {
        return value.GetObject("unlisted").WriteCompact(false);
    }
    if (kind == "shape") return WireMembers(value, where);
    if (Container(kind, "list", element)) {
        std::string text = "[";
        const auto elements = value.AsArray();
        for (std::size_t i = 0; i < elements.GetLength(); ++i) {
            text += (i ? "," : "") + Wire(element, elements[i], where + "[" + std::to_string(i) + "]");
        }
        return text + "]";
    }
    if (std::string keyTable; MapKind(kind, element, keyTable)) {
        std::string text = "{";
        for (const auto& [name, entry] : value.GetAllObjects()) {
            if (text.size() > 1) text += ",";
            JsonValue quoted;
            quoted.WithString("k", WireKey(name, keyTable));
            const std::string k = quoted.View().WriteCompact();
            text += k.substr(5, k.size() - 6) + ":" + Wire(element, entry, where + "{" + name + "}");
        }
        return text + "}";
    }
    // Strings, blobs, numbers, booleans, documents and listed enumeration texts look the same in
    // the fixture and on the wire.
    return value.WriteCompact(false);
}

// Goes through the text once, so the '&' of an escape is not escaped again: "a<b&c" becomes
// "a&lt;b&amp;c". Quotes stay as they are, since the text is placed in element content and not in
// attributes.
std::string XmlEscaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    }
    return out;
}

// One value as the query form's XML sends it: the element's content.
std::string QueryXml(const std::string& givenKind, const JsonView& value, const std::string& where);

// Returns the members side by side without an enclosing element; the caller adds that, be it a
// member's own tag or the response wrapper.
std::string QueryXmlMembers(const JsonView& object, const std::string& where) {
    std::string text;
    for (const auto& [name, member] : object.GetAllObjects()) {
        const AnnotatedKey key = SplitKey(name);
        if (name == "$headers" || name == "$body" || !key.sent) continue;
        text += "<" + key.key + ">" + QueryXml(key.kind, member, where + "." + key.key) + "</" + key.key + ">";
    }
    return text;
}

std::string QueryXml(const std::string& givenKind, const JsonView& value, const std::string& where) {
    const std::string kind = givenKind.empty() ? InferredKind(value, where) : givenKind;
    std::string element;
    if (kind == "shape") return QueryXmlMembers(value, where);
    if (std::string table; Enumeration(kind, table, where) && value.IsObject()) {
        return XmlEscaped(value.GetString("unlisted"));
    }
    if (kind == "timestamp") {
        // Stricter than the JSON form, which also takes a number of seconds. A fixture can
        // therefore pass ReadFilledFixture and still fail here.
        if (!value.IsListType()) throw BadFixture(where + ": a time in XML is sent as text: [text, milliseconds]");
        return XmlEscaped(value.AsArray()[0].AsString());
    }
    if (Container(kind, "list", element)) {
        std::string text;
        const auto elements = value.AsArray();
        for (std::size_t i = 0; i < elements.GetLength(); ++i) {
            // A list ["a","b"] becomes <member>a</member><member>b</member> inside the element of
            // its member; an empty list leaves that element empty.
            text += "<member>" + QueryXml(element, elements[i], where + "[" + std::to_string(i) + "]") + "</member>";
        }
        return text;
    }
    if (std::string keyTable; MapKind(kind, element, keyTable)) {
        std::string text;
        for (const auto& [name, entry] : value.GetAllObjects()) {
            text += "<entry><key>" + XmlEscaped(WireKey(name, keyTable)) + "</key><value>" +
                    QueryXml(element, entry, where + "{" + name + "}") + "</value></entry>";
        }
        return text;
    }
    // Strings lose their JSON quotes and are escaped; numbers and booleans use their JSON
    // spelling.
    if (value.IsString()) return XmlEscaped(value.AsString());
    return value.WriteCompact(false);
}

// Recognizes a printed member that the result holds no value for, which Compare treats as not
// read.
bool Unset(const JsonView& printed) { return printed.IsObject() && printed.ValueExists("unset"); }

// Both sides are kind-wrapped values as Expected builds them. Differences are collected rather
// than stopping at the first, so one run shows all mismatched members, each with its path.
void Compare(const JsonView& expected, const JsonView& printed, const std::string& where,
             std::vector<std::string>& differences) {
    const auto expectedParts = expected.GetAllObjects();
    const auto printedParts = printed.GetAllObjects();
    // Kinds are compared before values, and a mismatch ends this branch, since the contents of two
    // different kinds cannot be matched up.
    if (printedParts.size() != 1 || expectedParts.begin()->first != printedParts.begin()->first) {
        std::string why;
        if (printedParts.size() == 1 && expectedParts.begin()->first == "enum" && printedParts.begin()->first == "unlisted") {
            why = " (a name its enumeration does not list: the model lacks or misspells it, or the fixture means it "
                  "as unknown and writes it {\"unlisted\": text})";
        }
        differences.push_back(where + ": expected " + expected.WriteCompact() + ", read " + printed.WriteCompact() + why);
        return;
    }
    const std::string& kind = expectedParts.begin()->first;
    const JsonView want = expectedParts.begin()->second;
    const JsonView got = printedParts.begin()->second;
    if (kind == "shape" || kind == "map") {
        const auto wantMembers = want.GetAllObjects();
        const auto gotMembers = got.GetAllObjects();
        for (const auto& [name, member] : wantMembers) {
            const auto found = gotMembers.find(name);
            if (found == gotMembers.end() || Unset(found->second)) {
                differences.push_back(where + "." + name + ": not read (expected " + member.WriteCompact() + ")");
            } else {
                Compare(member, found->second, where + "." + name, differences);
            }
        }
        // A member this document does not send is left to the coverage of its class (CoverMembers).
        for (const auto& [name, member] : gotMembers) {
            // "$of" carries the printed class's name, which CoverMembers uses, and is not a
            // member. An unset member is no surplus, as nothing was read into it.
            if (!wantMembers.count(name) && name != "$of" && !Unset(member)) {
                differences.push_back(where + "." + name + ": read but not sent (" + member.WriteCompact() + ")");
            }
        }
    } else if (kind == "list") {
        const auto wantElements = want.AsArray();
        const auto gotElements = got.AsArray();
        // Elements are matched by position, so with different lengths one missing element would
        // make every later one differ; a single line on the count is reported instead.
        if (wantElements.GetLength() != gotElements.GetLength()) {
            differences.push_back(where + ": " + std::to_string(wantElements.GetLength()) + " elements sent, " +
                                  std::to_string(gotElements.GetLength()) + " read");
            return;
        }
        for (std::size_t i = 0; i < wantElements.GetLength(); ++i) {
            Compare(wantElements[i], gotElements[i], where + "[" + std::to_string(i) + "]", differences);
        }
    } else if (kind == "double" ? want.AsDouble() != got.AsDouble()
                                : want.WriteCompact(false) != got.WriteCompact(false)) {
        differences.push_back(where + ": expected " + expected.WriteCompact() + ", read " + printed.WriteCompact());
    }
}

}  // namespace

// On a missing variable or an unreadable file it records a test failure and returns an empty
// fixture, so the caller goes on with no replies.
FilledFixture ReadFilledFixture(const std::string& relativePath) {
    const char* sourceDir = std::getenv("LUMARA_SOURCE_DIR");
    if (sourceDir == nullptr) {
        ADD_FAILURE() << "LUMARA_SOURCE_DIR names the source tree";
        return {};
    }
    std::ifstream file(std::string(sourceDir) + "/" + relativePath);
    std::stringstream text;
    text << file.rdbuf();
    const JsonValue fixture(text.str());
    if (!file || !fixture.WasParseSuccessful()) {
        ADD_FAILURE() << relativePath << " is no readable JSON document";
        return {};
    }
    FilledFixture filled;
    const auto pending = fixture.View().GetArray("$pending");
    for (std::size_t i = 0; i < pending.GetLength(); ++i) filled.pending.push_back(pending[i].AsString());
    for (const auto& [member, why] : fixture.View().GetObject("$neverSent").GetAllObjects()) {
        filled.neverSent.push_back(member);
    }
    for (const auto& [operation, reply] : fixture.View().GetAllObjects()) {
        if (operation == "$pending" || operation == "$neverSent") continue;
        // Guards each reply on its own: a faulty one is reported and left out, and the rest are
        // still read.
        try {
            FilledReply one;
            // "Operation#what" is one more reply to the same operation.
            one.operation = operation.substr(0, operation.find('#'));
            // Built for XML fixtures too, so their annotations must also make a valid JSON
            // document.
            one.document = JsonValue(Wire("shape", reply, operation));
            if (!one.document.WasParseSuccessful()) throw BadFixture(operation + ": the wire document is no JSON");
            one.expected = Expected("shape", reply, operation);
            // The annotated form goes along because the query form builds its XML from it and the
            // REST form takes "$body" from it.
            one.annotated = reply.Materialize();
            for (const auto& [name, value] : reply.GetObject("$headers").GetAllObjects()) {
                one.headers.emplace(name, value.AsString());
            }
            filled.replies.push_back(std::move(one));
        } catch (const BadFixture& fault) {
            ADD_FAILURE() << relativePath << ": " << fault.what();
        }
    }
    return filled;
}

// Lets a test state an expected printout directly in the fixture notation, as the members of one
// shape. The path starts empty, so faults name members as ".Name".
JsonValue ExpectedPrintout(const std::string& annotatedMembers) {
    const JsonValue members(annotatedMembers);
    if (!members.WasParseSuccessful()) {
        ADD_FAILURE() << "no JSON document: " << annotatedMembers;
        return {};
    }
    try {
        return Expected("shape", members.View(), "");
    } catch (const BadFixture& fault) {
        ADD_FAILURE() << fault.what();
        return {};
    }
}

// An empty result means the two agree. The expected value has to be one wrapped in its kind, such
// as ExpectedPrintout gives for valid text.
std::vector<std::string> CompareValues(const JsonValue& expected, const JsonValue& printed) {
    std::vector<std::string> differences;
    Compare(expected.View(), printed.View(), "", differences);
    return differences;
}

// Walks both trees together and follows only the parts they share. Kinds that differ end the walk
// silently, because Compare is what reports them. Map keys are not recorded, only the members of
// shapes found inside the entries.
void CoverMembers(const JsonView& expected, const JsonView& printed, MemberCoverage& coverage) {
    if (!expected.IsObject() || !printed.IsObject()) return;
    const auto want = expected.GetAllObjects();
    const auto got = printed.GetAllObjects();
    if (want.size() != 1 || got.size() != 1 || want.begin()->first != got.begin()->first) return;
    const std::string& kind = got.begin()->first;
    const JsonView wantValue = want.begin()->second;
    const JsonView gotValue = got.begin()->second;
    if (kind == "shape") {
        const std::string type = gotValue.GetString("$of");
        const auto wantMembers = wantValue.GetAllObjects();
        for (const auto& [name, member] : gotValue.GetAllObjects()) {
            if (name == "$of") continue;
            const auto sent = wantMembers.find(name);
            // The member is entered even when this reply does not send it, so one that no reply
            // sends stays in the coverage as false. Once true it stays true: replies that omit,
            // send and omit "Thing.Name" leave it covered.
            bool& covered = coverage[type + "." + name];
            covered = covered || sent != wantMembers.end();
            if (sent != wantMembers.end()) CoverMembers(sent->second, member, coverage);
        }
    } else if (kind == "map") {
        const auto wantEntries = wantValue.GetAllObjects();
        for (const auto& [name, entry] : gotValue.GetAllObjects()) {
            if (const auto sent = wantEntries.find(name); sent != wantEntries.end()) {
                CoverMembers(sent->second, entry, coverage);
            }
        }
    } else if (kind == "list") {
        const auto wantElements = wantValue.AsArray();
        const auto gotElements = gotValue.AsArray();
        // Stops at the shorter list; Compare reports the difference in length.
        for (std::size_t i = 0; i < wantElements.GetLength() && i < gotElements.GetLength(); ++i) {
            CoverMembers(wantElements[i], gotElements[i], coverage);
        }
    }
}

void ExpectEveryJsonResultFilled(const std::string& fixturePath,
                                 const std::vector<ResultPrinter<JsonValue>>& printers) {
    // Unknown enumeration texts are kept by the SDK's overflow container, which lives while the SDK runs.
    const InitApiOptions options;
    InitAPI(options);
    // Wraps a copy of the wire document and the headers as a successful reply, leaving the stored
    // reply unchanged.
    const auto send = [](const FilledReply& reply) {
        return VelarinWebServiceResult<JsonValue>(JsonValue(reply.document), Http::HeaderValueCollection(reply.headers),
                                                  Http::HttpResponseCode::OK);
    };
    // The fixture is read and checked between InitAPI and ShutdownAPI, and the returned faults are
    // gone before the shutdown.
    for (const std::string& fault : CheckFilledReplies<JsonValue>(ReadFilledFixture(fixturePath), printers, send)) {
        ADD_FAILURE() << fault;
    }
    ShutdownAPI(options);
}

void ExpectEveryQueryXmlResultFilled(const std::string& fixturePath,
                                     const std::vector<ResultPrinter<Utils::Xml::XmlDocument>>& printers) {
    const InitApiOptions options;
    InitAPI(options);
    const auto send = [&printers](const FilledReply& reply) {
        // The name of the element around the members comes from the operation's printer; "Result"
        // stands in when no printer matches. For operation "GetThing" with result "GetThingResult"
        // the body is <GetThingResponse><GetThingResult>...</GetThingResult></GetThingResponse>.
        std::string result = "Result";
        for (const auto& printer : printers) {
            if (reply.operation == printer.operation) result = printer.result;
        }
        std::string body;
        try {
            body = "<" + reply.operation + "Response><" + result + ">" +
                   QueryXmlMembers(reply.annotated.View(), reply.operation) + "</" + result + "></" +
                   reply.operation + "Response>";
        } catch (const BadFixture& fault) {
            ADD_FAILURE() << fault.what();
        }
        return VelarinWebServiceResult<Utils::Xml::XmlDocument>(Utils::Xml::XmlDocument::CreateFromXmlString(body),
                                                                Http::HeaderValueCollection(reply.headers),
                                                                Http::HttpResponseCode::OK);
    };
    for (const std::string& fault : CheckFilledReplies<Utils::Xml::XmlDocument>(ReadFilledFixture(fixturePath),
                                                                               printers, send)) {
        ADD_FAILURE() << fault;
    }
    ShutdownAPI(options);
}

// The XML is not derived from the annotated members: the fixture writes it out under "$body", and
// the two have to be kept in step by hand when either changes.
void ExpectEveryRestXmlResultFilled(const std::string& fixturePath,
                                    const std::vector<ResultPrinter<Utils::Xml::XmlDocument>>& printers) {
    const InitApiOptions options;
    InitAPI(options);
    const auto send = [](const FilledReply& reply) {
        const std::string body = reply.annotated.View().GetString("$body");
        return VelarinWebServiceResult<Utils::Xml::XmlDocument>(
            body.empty() ? Utils::Xml::XmlDocument() : Utils::Xml::XmlDocument::CreateFromXmlString(body),
            Http::HeaderValueCollection(reply.headers), Http::HttpResponseCode::OK);
    };
    for (const std::string& fault : CheckFilledReplies<Utils::Xml::XmlDocument>(ReadFilledFixture(fixturePath),
                                                                               printers, send)) {
        ADD_FAILURE() << fault;
    }
    ShutdownAPI(options);
}

}  // namespace Zuro::Testing
