// Filled documents: for each operation of a client, a reply document holding every member of its result with
// a distinct value, written from the service's own description of its keys and kinds (not from the model
// generator's data file), read through the generated reader and compared member by member with what the
// generated printer shows.
//
// A fixture file is one JSON object: operation name -> the reply's members. A member's key carries its kind
// after a colon where the JSON value alone does not tell it:
//   "Name": "text"                         a string            "Flag": true              a boolean
//   "Count:int32": 2147483647              a 32-bit integer    "Size:int64": ...         a 64-bit integer
//   "Ratio:double": 1.5                    a double
//   "Type:enum<TableType>": "TABLE"        an enumeration, with the table it is read by
//   "At:timestamp": 1700000000.5           epoch seconds       "Data:blob": "AAEC"       Base64 bytes
//   "At:timestamp": ["2024-...Z", 1704...] a time sent as text, with the milliseconds it stands for
//   "Doc:document": <any JSON>             kept whole          "Shape": {...}            a shape
//   "List": [...]                          elements by the same rules; "List:list<int32>": [1, 2] when the
//                                          elements' JSON does not tell their kind
//   "Map:map": {"a": ..., "b": ...}        values by the same rules; "Map:map<int32>" likewise
//   "Map:emap<Table>": {"NAME": ...}       keys that are names of an enumeration ("emap<Table,int32>" with
//                                          the values' kind); a key the table does not list is "unlisted:TEXT"
// An enumeration's text is read as a name its enumeration lists; one the fixture sends knowing that it is not
// listed is written {"unlisted": "TEXT"} and must be read as an unknown text kept as it came.
// A reply named "Operation#what" is one more reply to that operation (another form of a value, say).
// A top-level member "$pending" lists the operations whose replies are still to be written: they are named so
// that an operation left out is seen, and no operation may be both filled and pending. Every member of every
// shape a result holds is sent by at least one reply to the operation, except those the top-level object
// "$neverSent" names ("Class.member": why the service never sends it).
// An object member "$headers" of a reply holds headers sent with it; a member written "Key@header" is
// expected in the result but sent in no document (a header, a status). For a REST-XML client the reply's
// "$body" is the XML text itself, and its members are only what the result must show.
#pragma once

#include "sdk/clients/testing/model_printing.h"

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Zuro::Utils::Xml {
class XmlDocument;
}  // namespace Zuro::Utils::Xml

namespace Zuro::Testing {

// One reply of a fixture, ready to send through a reader.
struct FilledReply {
    std::string operation;
    JsonValue document;             // the body, keys without their kinds
    JsonValue annotated;            // the members as the fixture writes them
    Http::HeaderValueCollection headers;
    JsonValue expected;             // what the printer must show: {"shape": {...}}
};

struct FilledFixture {
    std::vector<FilledReply> replies;
    std::vector<std::string> pending;
    std::vector<std::string> neverSent;  // "Class.member" the service never sends in a reply body
};

// The replies of a fixture file found under the source tree (LUMARA_SOURCE_DIR); a malformed fixture fails
// the calling test.
FilledFixture ReadFilledFixture(const std::string& relativePath);

// What a printer must show for the members of one result, written as a fixture writes a reply's members
// (kinds after the keys); a malformed text fails the calling test.
JsonValue ExpectedPrintout(const std::string& annotatedMembers);

// The differences between the printout of a result and what the fixture expects, one line per member path.
std::vector<std::string> CompareValues(const JsonValue& expected, const JsonValue& printed);

// For each "Class.member" of the shapes a result holds, whether some document sent it.
using MemberCoverage = std::map<std::string, bool>;

// Adds to `coverage` the members of every shape the printout shows, marking those the expected values hold.
void CoverMembers(const Utils::Json::JsonView& expected, const Utils::Json::JsonView& printed,
                  MemberCoverage& coverage);

// Reads every reply of the fixture with the printers and reports each difference, each operation that has a
// printer but no reply in the fixture or a reply but no printer, and each member of a shape the operation's
// result holds that none of its replies sends (unless the fixture lists it under "$neverSent"): a member
// the documents leave out, or one the model holds that the service does not have, is seen.
template <class Payload>
std::vector<std::string> CheckFilledReplies(
    const FilledFixture& fixture, const std::vector<ResultPrinter<Payload>>& printers,
    const std::function<VelarinWebServiceResult<Payload>(const FilledReply&)>& send) {
    std::vector<std::string> faults;
    std::map<std::string, MemberCoverage> coverage;  // by operation
    for (const ResultPrinter<Payload>& printer : printers) {
        bool filled = false;
        for (const FilledReply& reply : fixture.replies) filled = filled || reply.operation == printer.operation;
        bool pending = false;
        for (const std::string& name : fixture.pending) pending = pending || name == printer.operation;
        if (filled == pending) {
            faults.push_back(std::string(printer.operation) + (filled ? ": both filled and pending" : ": no filled document"));
        }
    }
    for (const FilledReply& reply : fixture.replies) {
        const ResultPrinter<Payload>* printer = nullptr;
        for (const ResultPrinter<Payload>& candidate : printers) {
            if (reply.operation == candidate.operation) printer = &candidate;
        }
        if (printer == nullptr) {
            faults.push_back(reply.operation + ": no operation of the client reads this reply");
            continue;
        }
        const JsonValue printed = printer->print(send(reply));
        for (const std::string& difference : CompareValues(reply.expected, printed)) {
            faults.push_back(reply.operation + " (" + printer->result + ")" + difference);
        }
        CoverMembers(reply.expected.View(), printed.View(), coverage[reply.operation]);
    }
    for (const auto& [operation, members] : coverage) {
        for (const auto& [member, sent] : members) {
            if (!sent && std::find(fixture.neverSent.begin(), fixture.neverSent.end(), member) == fixture.neverSent.end()) {
                faults.push_back(operation + ": " + member + " is sent by no document of the operation");
            }
        }
    }
    return faults;
}

// The whole check for a client whose replies are JSON documents: every fault becomes a test failure.
void ExpectEveryJsonResultFilled(const std::string& fixturePath,
                                 const std::vector<ResultPrinter<JsonValue>>& printers);

// The same for a client of the query form, whose replies are XML: each reply's members become elements of
// "<result class>" inside "<operation>Response" (a list's elements as "member" elements, a map's entries as
// "entry" elements of "key" and "value"; a time is sent as its text).
void ExpectEveryQueryXmlResultFilled(const std::string& fixturePath,
                                     const std::vector<ResultPrinter<Utils::Xml::XmlDocument>>& printers);

// The same for a REST-XML client, whose fixture writes each reply's XML body under "$body".
void ExpectEveryRestXmlResultFilled(const std::string& fixturePath,
                                    const std::vector<ResultPrinter<Utils::Xml::XmlDocument>>& printers);

}  // namespace Zuro::Testing
